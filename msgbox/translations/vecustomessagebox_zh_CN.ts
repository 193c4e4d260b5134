<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>VeCustomMessageBox</name>
    <message>
        <source>BtnYes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>BtnNo</source>
        <translation>否</translation>
    </message>
    <message>
        <source>BtnOk</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>BtnCancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>VeTitleBar</name>
    <message>
        <source>Restore</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>最大化</translation>
    </message>
</context>
</TS>
