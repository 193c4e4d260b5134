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
    <message>
        <source>GNCType_ZQ1_MR</source>
        <translation>ZQ1 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_MR</source>
        <translation>ZQ1 多旋翼飞控</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_FW</source>
        <translation>ZQ1 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_FW</source>
        <translation>ZQ1 固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_QP</source>
        <translation>ZQ1 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_QP</source>
        <translation>ZQ1 垂直起降固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_HC</source>
        <translation>ZQ1 直升机</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_HC</source>
        <translation>ZQ1 直升机飞控</translation>
    </message>
    <message>
        <source>GNCType_R1_MR</source>
        <translation>R1 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R1_MR</source>
        <translation>R1 多旋翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R1_FW</source>
        <translation>R1 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R1_FW</source>
        <translation>R1 固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R1_QP</source>
        <translation>R1 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R1_QP</source>
        <translation>R1 垂直起降固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R1_HC</source>
        <translation>R1 直升机</translation>
    </message>
    <message>
        <source>FCVerionType_R1_HC</source>
        <translation>R1 直升机飞控</translation>
    </message>
    <message>
        <source>GNCType_HIL_MR</source>
        <translation>HIL 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_MR</source>
        <translation>HIL 多旋翼飞控</translation>
    </message>
    <message>
        <source>GNCType_HIL_FW</source>
        <translation>HIL 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_FW</source>
        <translation>HIL 固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_HIL_QP</source>
        <translation>HIL 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_QP</source>
        <translation>HIL 垂直起降固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_HIL_HC</source>
        <translation>HIL 直升机</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_HC</source>
        <translation>HIL 直升机飞控</translation>
    </message>
    <message>
        <source>GNCType_R2_MR</source>
        <translation>R2 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R2_MR</source>
        <translation>R2 多旋翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R2_FW</source>
        <translation>R2 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R2_FW</source>
        <translation>R2 固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R2_QP</source>
        <translation>R2 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R2_QP</source>
        <translation>R2 垂直起降固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R3_MR</source>
        <translation>R3 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R3_MR</source>
        <translation>R3 多旋翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R3_FW</source>
        <translation>R3 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R3_FW</source>
        <translation>R3 固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R3_QP</source>
        <translation>R3 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R3_QP</source>
        <translation>R3 垂直起降固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R22_MR</source>
        <translation>R22 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R22_MR</source>
        <translation>R22 多旋翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R22_FW</source>
        <translation>R22 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R22_FW</source>
        <translation>R22 固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_R22_QP</source>
        <translation>R22 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R22_QP</source>
        <translation>R22 垂直起降固定翼飞控</translation>
    </message>
    <message>
        <source>GNCType_PV</source>
        <translation>PV</translation>
    </message>
    <message>
        <source>FCVerionType_PV</source>
        <translation>PV 飞控</translation>
    </message>
    <message>
        <source>GNCType_UNKNOWN</source>
        <translation>未知类型</translation>
    </message>
    <message>
        <source>FCVersionType_PV</source>
        <translation>PV 系列</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1</source>
        <translation>ZQ1 系列</translation>
    </message>
    <message>
        <source>FCVerionType_R1</source>
        <translation>R1 系列</translation>
    </message>
    <message>
        <source>FCVerionType_R2</source>
        <translation>R2 系列</translation>
    </message>
    <message>
        <source>FCVerionType_HIL</source>
        <translation>HIL 系列</translation>
    </message>
    <message>
        <source>FCVerionType_R22</source>
        <translation>R22 系列</translation>
    </message>
    <message>
        <source>FCVersionType_R3</source>
        <translation>R3 系列</translation>
    </message>
    <message>
        <source>labInitProcess</source>
        <translation>正在准备升级…</translation>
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
