<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TKPutMainWindow</name>
    <message>
        <source>app_name</source>
        <translation>飞控固件升级工具</translation>
    </message>
    <message>
        <source>MIN</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>LabAppVerinon</source>
        <translation>软件版本</translation>
    </message>
</context>
<context>
    <name>VeCustomMessageBox</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
</context>
</TS>
