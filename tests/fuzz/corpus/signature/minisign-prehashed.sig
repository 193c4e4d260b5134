untrusted comment: signature from minisign secret key
RURFctGgOttpk2WCNNUzflkOH21w2zv6mTfEhXeE3JfYw2RYe9c/2FbZsf5M/EU5yBn69sLa+y/kRyinX1j0LWwDZ2IndgQt3wg=
trusted comment: fw 1.2.3 for HIL
vj9TM7snicn+/A2zcxnc0ULbzoN0nEb71r+pNFjOrN9k6bTnjUfeLGLowCvxz5g7QGN7mNtsCN4fP8GLgzvYCw==
