<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>TKPutMainWindow</name>
    <message>
        <source>app_name</source>
        <translation>Flight Controller Firmware Upgrader</translation>
    </message>
    <message>
        <source>MIN</source>
        <translation>Minimize</translation>
    </message>
    <message>
        <source>close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>LabAppVerinon</source>
        <translation>Version</translation>
    </message>
</context>
<context>
    <name>VeCustomMessageBox</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
</context>
</TS>
