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
    <message>
        <source>GNCType_ZQ1_MR</source>
        <translation>ZQ1 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_MR</source>
        <translation>ZQ1 multirotor flight controller</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_FW</source>
        <translation>ZQ1 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_FW</source>
        <translation>ZQ1 fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_QP</source>
        <translation>ZQ1 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_QP</source>
        <translation>ZQ1 VTOL fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_HC</source>
        <translation>ZQ1 helicopter</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_HC</source>
        <translation>ZQ1 helicopter flight controller</translation>
    </message>
    <message>
        <source>GNCType_R1_MR</source>
        <translation>R1 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R1_MR</source>
        <translation>R1 multirotor flight controller</translation>
    </message>
    <message>
        <source>GNCType_R1_FW</source>
        <translation>R1 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R1_FW</source>
        <translation>R1 fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_R1_QP</source>
        <translation>R1 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R1_QP</source>
        <translation>R1 VTOL fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_R1_HC</source>
        <translation>R1 helicopter</translation>
    </message>
    <message>
        <source>FCVerionType_R1_HC</source>
        <translation>R1 helicopter flight controller</translation>
    </message>
    <message>
        <source>GNCType_HIL_MR</source>
        <translation>HIL multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_MR</source>
        <translation>HIL multirotor flight controller</translation>
    </message>
    <message>
        <source>GNCType_HIL_FW</source>
        <translation>HIL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_FW</source>
        <translation>HIL fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_HIL_QP</source>
        <translation>HIL VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_QP</source>
        <translation>HIL VTOL fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_HIL_HC</source>
        <translation>HIL helicopter</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_HC</source>
        <translation>HIL helicopter flight controller</translation>
    </message>
    <message>
        <source>GNCType_R2_MR</source>
        <translation>R2 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R2_MR</source>
        <translation>R2 multirotor flight controller</translation>
    </message>
    <message>
        <source>GNCType_R2_FW</source>
        <translation>R2 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R2_FW</source>
        <translation>R2 fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_R2_QP</source>
        <translation>R2 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R2_QP</source>
        <translation>R2 VTOL fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_R3_MR</source>
        <translation>R3 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R3_MR</source>
        <translation>R3 multirotor flight controller</translation>
    </message>
    <message>
        <source>GNCType_R3_FW</source>
        <translation>R3 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R3_FW</source>
        <translation>R3 fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_R3_QP</source>
        <translation>R3 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R3_QP</source>
        <translation>R3 VTOL fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_R22_MR</source>
        <translation>R22 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R22_MR</source>
        <translation>R22 multirotor flight controller</translation>
    </message>
    <message>
        <source>GNCType_R22_FW</source>
        <translation>R22 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R22_FW</source>
        <translation>R22 fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_R22_QP</source>
        <translation>R22 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R22_QP</source>
        <translation>R22 VTOL fixed wing flight controller</translation>
    </message>
    <message>
        <source>GNCType_PV</source>
        <translation>PV</translation>
    </message>
    <message>
        <source>FCVerionType_PV</source>
        <translation>PV flight controller</translation>
    </message>
    <message>
        <source>GNCType_UNKNOWN</source>
        <translation>Unknown type</translation>
    </message>
    <message>
        <source>FCVersionType_PV</source>
        <translation>PV series</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1</source>
        <translation>ZQ1 series</translation>
    </message>
    <message>
        <source>FCVerionType_R1</source>
        <translation>R1 series</translation>
    </message>
    <message>
        <source>FCVerionType_R2</source>
        <translation>R2 series</translation>
    </message>
    <message>
        <source>FCVerionType_HIL</source>
        <translation>HIL series</translation>
    </message>
    <message>
        <source>FCVerionType_R22</source>
        <translation>R22 series</translation>
    </message>
    <message>
        <source>FCVersionType_R3</source>
        <translation>R3 series</translation>
    </message>
    <message>
        <source>labInitProcess</source>
        <translation>Preparing the upgrade…</translation>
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
