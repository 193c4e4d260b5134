untrusted comment: x
RUR
trusted comment: 

