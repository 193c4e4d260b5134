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
        <translation>ZQ1 多旋翼</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_FW</source>
        <translation>ZQ1 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_FW</source>
        <translation>ZQ1 固定翼</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_QP</source>
        <translation>ZQ1 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_QP</source>
        <translation>ZQ1 垂直起降固定翼</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_HC</source>
        <translation>ZQ1 直升机</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_HC</source>
        <translation>ZQ1 直升机</translation>
    </message>
    <message>
        <source>GNCType_R1_MR</source>
        <translation>R1 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R1_MR</source>
        <translation>R1 多旋翼</translation>
    </message>
    <message>
        <source>GNCType_R1_FW</source>
        <translation>R1 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R1_FW</source>
        <translation>R1 固定翼</translation>
    </message>
    <message>
        <source>GNCType_R1_QP</source>
        <translation>R1 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R1_QP</source>
        <translation>R1 垂直起降固定翼</translation>
    </message>
    <message>
        <source>GNCType_R1_HC</source>
        <translation>R1 直升机</translation>
    </message>
    <message>
        <source>FCVerionType_R1_HC</source>
        <translation>R1 直升机</translation>
    </message>
    <message>
        <source>GNCType_HIL_MR</source>
        <translation>HIL 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_MR</source>
        <translation>HIL 多旋翼</translation>
    </message>
    <message>
        <source>GNCType_HIL_FW</source>
        <translation>HIL 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_FW</source>
        <translation>HIL 固定翼</translation>
    </message>
    <message>
        <source>GNCType_HIL_QP</source>
        <translation>HIL 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_QP</source>
        <translation>HIL 垂直起降固定翼</translation>
    </message>
    <message>
        <source>GNCType_HIL_HC</source>
        <translation>HIL 直升机</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_HC</source>
        <translation>HIL 直升机</translation>
    </message>
    <message>
        <source>GNCType_R2_MR</source>
        <translation>R2 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R2_MR</source>
        <translation>R2 多旋翼</translation>
    </message>
    <message>
        <source>GNCType_R2_FW</source>
        <translation>R2 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R2_FW</source>
        <translation>R2 固定翼</translation>
    </message>
    <message>
        <source>GNCType_R2_QP</source>
        <translation>R2 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R2_QP</source>
        <translation>R2 垂直起降固定翼</translation>
    </message>
    <message>
        <source>GNCType_R3_MR</source>
        <translation>R3 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R3_MR</source>
        <translation>R3 多旋翼</translation>
    </message>
    <message>
        <source>GNCType_R3_FW</source>
        <translation>R3 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R3_FW</source>
        <translation>R3 固定翼</translation>
    </message>
    <message>
        <source>GNCType_R3_QP</source>
        <translation>R3 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R3_QP</source>
        <translation>R3 垂直起降固定翼</translation>
    </message>
    <message>
        <source>GNCType_R22_MR</source>
        <translation>R22 多旋翼</translation>
    </message>
    <message>
        <source>FCVerionType_R22_MR</source>
        <translation>R22 多旋翼</translation>
    </message>
    <message>
        <source>GNCType_R22_FW</source>
        <translation>R22 固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R22_FW</source>
        <translation>R22 固定翼</translation>
    </message>
    <message>
        <source>GNCType_R22_QP</source>
        <translation>R22 垂直起降固定翼</translation>
    </message>
    <message>
        <source>FCVerionType_R22_QP</source>
        <translation>R22 垂直起降固定翼</translation>
    </message>
    <message>
        <source>GNCType_PV</source>
        <translation>PV</translation>
    </message>
    <message>
        <source>FCVerionType_PV</source>
        <translation>PV </translation>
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
    <message>
        <source>Form</source>
        <translation>飞控固件升级工具</translation>
    </message>
    <message>
        <source>SLSerial</source>
        <translation>串口:</translation>
    </message>
    <message>
        <source>OpenSerialPort</source>
        <translation>打开串口</translation>
    </message>
    <message>
        <source>SerialPort_Open</source>
        <translation>打开串口</translation>
    </message>
    <message>
        <source>SerialPort_Close</source>
        <translation>关闭串口</translation>
    </message>
    <message>
        <source>WebTip</source>
        <translation>选择固件:</translation>
    </message>
    <message>
        <source>GetNewVersion</source>
        <translation>获取新版本</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>尚未选择固件</translation>
    </message>
    <message>
        <source>FlyTip</source>
        <translation>请连接飞控并打开串口</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>HistoryUpdateNote</source>
        <translation>升级记录</translation>
    </message>
    <message>
        <source>history_more</source>
        <translation>完整记录中还有 %1 条</translation>
    </message>
    <message>
        <source>IDNum</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>DeviceType</source>
        <translation>固件类型</translation>
    </message>
    <message>
        <source>DeviceVersion</source>
        <translation>固件版本</translation>
    </message>
    <message>
        <source>ModifyTime</source>
        <translation>升级时间</translation>
    </message>
    <message>
        <source>Get</source>
        <translation>获取</translation>
    </message>
    <message>
        <source>Warning_dont_poweroff</source>
        <translation>升级过程中请勿断电或拔出数据线！</translation>
    </message>
    <message>
        <source>SelectAllNote</source>
        <translation>全部记录</translation>
    </message>
    <message>
        <source>UpPage</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Veltra</source>
        <translation>Veltra</translation>
    </message>
    <message>
        <source>VersionNum</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>openSerial_SerialIndexInvalid</source>
        <translation>请先选择一个串口。若列表为空，请连接飞控后点击刷新。</translation>
    </message>
    <message>
        <source>openSerial_OpenFailed</source>
        <translation>无法打开串口 %1。</translation>
    </message>
    <message>
        <source>status_writing</source>
        <translation>正在写入固件：请保持飞控连接并供电</translation>
    </message>
    <message>
        <source>status_connecting</source>
        <translation>正在连接 %1（最多 8 秒）…</translation>
    </message>
    <message>
        <source>status_no_answer</source>
        <translation>飞控没有应答。若它停在引导程序中，请在下方选择主板和固件，然后点击升级。</translation>
    </message>
    <message>
        <source>status_no_answer_cli</source>
        <translation>飞控没有应答。若它停在引导程序中，请用 upgrader-cli flash --recover 写入。</translation>
    </message>
    <message>
        <source>update_canceled</source>
        <translation>升级已取消</translation>
    </message>
    <message>
        <source>conn_controller</source>
        <translation>固件已就绪，可以升级</translation>
    </message>
    <message>
        <source>Cur_verion:</source>
        <translation>当前版本：</translation>
    </message>
    <message>
        <source>connected_fly</source>
        <translation>串口已打开，正在读取飞控信息…</translation>
    </message>
    <message>
        <source>disconnected_fly</source>
        <translation>串口已关闭</translation>
    </message>
    <message>
        <source>ORNTypeTip</source>
        <translation>飞控类型</translation>
    </message>
    <message>
        <source>ORNFCFWBuildTimeTip</source>
        <translation>固件版本与编译日期</translation>
    </message>
    <message>
        <source>FCFFVersionNo</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>FCFFBuildTime</source>
        <translation>编译日期</translation>
    </message>
    <message>
        <source>Devtype_errorTip</source>
        <translation>不支持的飞控类型：</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Yes_No_Cancel</source>
        <translation>飞控仍在应答，可能没有进入升级模式。
是：停止等待；否：继续等待；取消：中止升级。</translation>
    </message>
    <message>
        <source>update_fail</source>
        <translation>飞控没有应答。是否继续尝试？</translation>
    </message>
    <message>
        <source>trans_fail</source>
        <translation>飞控多次拒收数据。是否继续尝试？</translation>
    </message>
    <message>
        <source>tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>complete</source>
        <translation>升级完成！</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>正在升级固件，现在关闭会使飞控无法使用。确定要关闭吗？</translation>
    </message>
    <message>
        <source>write_running</source>
        <translation>正在写入固件，升级结束前此操作不可用。</translation>
    </message>
    <message>
        <source>port_lost</source>
        <translation>串口 %1 上与飞控的连接已断开（%2）。</translation>
    </message>
    <message>
        <source>port_lost_todo</source>
        <translation>请重新连接飞控，再次打开串口；如果正在升级，请重新升级。</translation>
    </message>
    <message>
        <source>version_tip</source>
        <translation>所选固件比飞控当前固件旧，确定要降级吗？</translation>
    </message>
    <message>
        <source>newversion_tip</source>
        <translation>将飞控固件从 %1.%2.%3 升级到 %4.%5.%6？</translation>
    </message>
    <message>
        <source>LitStable</source>
        <translation>稳定版</translation>
    </message>
    <message>
        <source>LitCustom</source>
        <translation>定制版</translation>
    </message>
    <message>
        <source>LitDev</source>
        <translation>开发版</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>正在获取固件，请稍候…</translation>
    </message>
    <message>
        <source>conn_fly</source>
        <translation>固件已下载，请点击“升级”。</translation>
    </message>
    <message>
        <source>type_error</source>
        <translation>该固件与所选飞控类型不符。</translation>
    </message>
    <message>
        <source>version:</source>
        <translation>版本：</translation>
    </message>
    <message>
        <source>prog_time: </source>
        <translation>日期：</translation>
    </message>
    <message>
        <source>sigDownloadFail</source>
        <translation>下载失败，请检查网络后重试。</translation>
    </message>
    <message>
        <source>update_content:</source>
        <translation>更新内容：</translation>
    </message>
    <message>
        <source>status_checking</source>
        <translation>写入完成，正在确认飞控以新固件重新启动（最多还需 %1 秒）。请先不要拔下飞控。</translation>
    </message>
    <message>
        <source>complete_running</source>
        <translation>飞控现在运行 %1 %2。</translation>
    </message>
    <message>
        <source>complete_unchecked</source>
        <translation>固件已写入，但飞控重启后没有应答，升级尚未确认。请保持连接（或重新连接），打开其串口并在使用前检查其版本。</translation>
    </message>
    <message>
        <source>restart_other_controller</source>
        <translation>重启后在该串口应答的是另一台飞控（其标识与写入的不同）：未看到被写入的飞控运行新固件，升级未上报。</translation>
    </message>
    <message>
        <source>image_trailing_bytes</source>
        <translation>其文件头声明固件为 %1 字节，但其后有 %2 字节。文件已损坏或不是固件映像，写入将遗漏 %3 字节。</translation>
    </message>
    <message>
        <source>image_no_data</source>
        <translation>其文件头声明没有任何固件数据（数据大小为 0）。</translation>
    </message>
    <message>
        <source>image_unsigned</source>
        <translation>该固件没有签名：%1 处没有签名。</translation>
    </message>
    <message>
        <source>image_signature_malformed</source>
        <translation>%1 处的固件签名不是 minisign 签名（%2）。</translation>
    </message>
    <message>
        <source>image_signature_untrusted_key</source>
        <translation>该固件由密钥 %1 签名，但这不是受信任的密钥。</translation>
    </message>
    <message>
        <source>image_signature_mismatch</source>
        <translation>该固件与密钥 %1 的签名不符：固件在签名后被改动过，或者该签名属于另一个固件。</translation>
    </message>
    <message>
        <source>image_signature_comment_changed</source>
        <translation>密钥 %1 签名中的可信注释在签名后被改动过。</translation>
    </message>
    <message>
        <source>signature_required</source>
        <translation>本机只写入由受信任密钥签名的固件；没有向飞控发送任何内容。</translation>
    </message>
    <message>
        <source>signing_keys_unusable</source>
        <translation>无法写入任何固件：本机配置的固件签名密钥无法使用（%1）。请修复或删除该密钥文件。</translation>
    </message>
    <message>
        <source>signature_good</source>
        <translation>由密钥 %1 签名：%2</translation>
    </message>
    <message>
        <source>signature_unchecked</source>
        <translation>未检查签名：本机没有配置受信任的密钥。</translation>
    </message>
    <message>
        <source>download_refused</source>
        <translation>服务提供的固件不能写入：</translation>
    </message>
    <message>
        <source>image_unknown_type</source>
        <translation>其固件类型 %1 不属于这些飞控。</translation>
    </message>
    <message>
        <source>image_not_requested</source>
        <translation>收到的固件是 %1，但请求的是 %2。不会写入任何内容：固件服务为该类型提供了错误的文件。</translation>
    </message>
    <message>
        <source>image_other_board</source>
        <translation>该固件为 %1；此飞控（%2）不能使用。</translation>
    </message>
    <message>
        <source>image_controller_unknown</source>
        <translation>飞控尚未说明其类型，因此无法检查固件是否适用。请等待显示其类型，或手动选择其主板。</translation>
    </message>
    <message>
        <source>confirm_change_type</source>
        <translation>这将把飞控从 %1 改为 %2。仅当飞行器现在是 %2 时才回答“是”。</translation>
    </message>
    <message>
        <source>confirm_unknown_controller</source>
        <translation>飞控没有说明其运行的固件。是否将 %1 %2 写入？仅当这是该飞控的类型时才回答“是”。</translation>
    </message>
    <message>
        <source>confirm_no_identifier</source>
        <translation>飞控没有给出其标识：本次升级无法上报给固件服务。</translation>
    </message>
    <message>
        <source>complete_not_reported</source>
        <translation>未上报给固件服务：飞控没有给出其标识。</translation>
    </message>
    <message>
        <source>report_failed</source>
        <translation>飞控已升级并运行新固件，但固件服务没有记录本次升级；其升级历史将缺少此记录。</translation>
    </message>
    <message>
        <source>report_redirected</source>
        <translation>服务重定向了上报（HTTP %1）；只有 307 和 308 重定向能完整保留上报内容，因此未继续发送</translation>
    </message>
    <message>
        <source>complete_report_local</source>
        <translation>此固件来自本机文件，尚未上报固件服务。现在上报吗？</translation>
    </message>
    <message>
        <source>restart_other_firmware</source>
        <translation>固件已写入，但飞控重启后运行的是 %1 %2，而不是 %3 %4：新固件没有运行。请重新写入；如果反复出现，飞控可能不接受此固件。</translation>
    </message>
    <message>
        <source>open_file</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>open_file_tip</source>
        <translation>写入本机上的固件文件（Ctrl+O，或把文件拖到窗口上）</translation>
    </message>
    <message>
        <source>open_file_refused</source>
        <translation>文件 %1 不能用作固件：</translation>
    </message>
    <message>
        <source>open_file_needs_board</source>
        <translation>请先打开飞控的串口（飞控没有应答时请手动选择机型），以便按飞控检查此文件。</translation>
    </message>
    <message>
        <source>local_file_description</source>
        <translation>本机固件文件：%1</translation>
    </message>
    <message>
        <source>no_answer_recover_cli</source>
        <translation>飞控没有应答。如果上次写入中途中断，飞控会停在引导程序中，不应答任何查询：本版本无法写入它。请使用命令行：upgrader-cli flash --recover --port 串口 --image 文件（见 README 的“Recovering a controller”一节）。</translation>
    </message>
    <message>
        <source>complete_unplug</source>
        <translation>现在可以拔下飞控。</translation>
    </message>
</context>
<context>
    <name>VeCustomMessageBox</name>
    <message>
        <source>Tip</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>TKProgressBar</name>
    <message>
        <source>Form</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>progress_left</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>progress_resent</source>
        <translation>已重发 %1 次</translation>
    </message>
</context>
<context>
    <name>FirmwareImage</name>
    <message>
        <source>The firmware file is too short (%1 bytes): it must hold at least the 48-byte header.</source>
        <translation>固件文件太短（%1 字节）：至少应包含 48 字节的文件头。</translation>
    </message>
    <message>
        <source>The firmware file is damaged: its header gives a negative data size (%1).</source>
        <translation>固件文件已损坏：文件头中的数据长度为负数（%1）。</translation>
    </message>
    <message>
        <source>The firmware file is incomplete: its header announces %1 bytes of data, but only %2 follow the header.</source>
        <translation>固件文件不完整：文件头声明 %1 字节数据，但文件头后只有 %2 字节。</translation>
    </message>
    <message>
        <source>The firmware image is too large (%1 bytes): the bootloader can take at most %2 bytes.</source>
        <translation>固件过大（%1 字节）：引导程序最多只能接收 %2 字节。</translation>
    </message>
</context>
<context>
    <name>TKDownloadFiles</name>
    <message>
        <source>server_error</source>
        <translation>服务器返回错误，状态码：</translation>
    </message>
    <message>
        <source>download_too_large</source>
        <translation>固件文件过大（%1 字节），飞控最多只能接收 %2 字节。</translation>
    </message>
    <message>
        <source>files_list_unreadable</source>
        <translation>固件服务的回复无法识别。</translation>
    </message>
    <message>
        <source>request_timed_out</source>
        <translation>固件服务没有及时应答。</translation>
    </message>
    <message>
        <source>certificate_unnamed</source>
        <translation>（无名称）</translation>
    </message>
    <message>
        <source>certificate_refused</source>
        <translation>固件服务的证书被拒绝：%1。证书：%2；签发者：%3。</translation>
    </message>
    <message>
        <source>certificate_untrusted_advice</source>
        <translation>本机不信任签发它的证书颁发机构：请把该机构的证书安装到系统证书库，或用 upgrader-cli --ca-file 文件 或环境变量 UPGRADER_CA_FILE 指定该机构的证书文件。</translation>
    </message>
    <message>
        <source>certificate_name_advice</source>
        <translation>该证书签发给 %1，而不是 %2：请使用证书中列出的地址，或让服务方为 %2 签发证书。</translation>
    </message>
    <message>
        <source>certificate_dates_advice</source>
        <translation>其有效期为 %1 至 %2（UTC）：服务需要更换为有效期内的证书，或本机时钟有误。</translation>
    </message>
    <message>
        <source>certificate_other_advice</source>
        <translation>请联系服务管理员更换有效的证书。</translation>
    </message>
    <message>
        <source>https_not_spoken</source>
        <translation>无法建立安全连接：该地址上的服务不支持 https。请检查地址；不支持 https 的服务应使用 http:// 访问。</translation>
    </message>
    <message>
        <source>closed_without_answer</source>
        <translation>连接未得到应答就中断了。如果该服务使用 https，请改用 https:// 地址。</translation>
    </message>
    <message>
        <source>reply_cut_short_unknown_length</source>
        <translation>回复在第 %1 字节后中断（HTTP %2，未声明长度）：回复不完整。请重试；如果再次发生，问题出在服务或途中的代理。</translation>
    </message>
    <message>
        <source>credentials_needed</source>
        <translation>服务要求提供凭据（HTTP 401）：请在地址中给出，格式为 https://用户名:密码@主机/…</translation>
    </message>
    <message>
        <source>credentials_refused</source>
        <translation>服务拒绝了地址中的凭据（HTTP 401）：请检查用户名和密码。</translation>
    </message>
    <message>
        <source>proxy_failed</source>
        <translation>无法使用代理 %1（%2）：请检查代理设置（https_proxy、http_proxy、no_proxy）以及代理是否在运行。</translation>
    </message>
    <message>
        <source>tls_too_old</source>
        <translation>该服务只提供旧的 TLS 版本（1.0 或 1.1），本工具不使用这些版本：服务必须提供 TLS 1.2 或更新的版本。请告知服务的管理员。</translation>
    </message>
    <message>
        <source>reply_cut_short</source>
        <translation>回复在 %2 字节中的第 %1 字节后中断（HTTP %3）：回复不完整。请重试；如果再次发生，问题出在服务或途中的代理。</translation>
    </message>
    <message>
        <source>plain_http_to_https_port</source>
        <translation>服务回复说明普通 http 请求被发送到了它的 https 端口：请使用 https:// 地址。</translation>
    </message>
    <message>
        <source>certificate_chain_advice</source>
        <translation>服务只发送了它自己的证书，没有发送其签发者（%1）的证书：如果签发者是中间证书颁发机构，服务必须发送完整的证书链，本机无需安装任何东西；如果签发者就是证书颁发机构本身，请把它的证书安装到系统证书库，或用 upgrader-cli --ca-file FILE 或环境变量 UPGRADER_CA_FILE 指定它。</translation>
    </message>
    <message>
        <source>download_unpacks_too_large</source>
        <translation>固件文件超过了飞控能接收的大小（解压后超过 %1 字节），未读取。</translation>
    </message>
    <message>
        <source>reply_unpacks_too_large</source>
        <translation>服务的回复解压后超过 %1 字节，未读取。问题出在服务。</translation>
    </message>
    <message>
        <source>reply_encoding_unknown</source>
        <translation>服务以“%1”方式压缩了回复，本工具无法读取。问题出在服务。</translation>
    </message>
    <message>
        <source>reply_damaged</source>
        <translation>服务的压缩回复（%1）已损坏或不完整。请重试；如果再次发生，问题出在服务或途中的代理。</translation>
    </message>
    <message>
        <source>firmware_without_address</source>
        <translation>服务提供的固件没有下载地址。问题出在服务。</translation>
    </message>
    <message>
        <source>file_address_not_https</source>
        <translation>通过 https 访问的服务给出的固件地址是普通 http 地址 %1；未下载，因为固件在途中可能被任何人篡改。服务必须提供 https 地址。</translation>
    </message>
    <message>
        <source>no_firmware_offered</source>
        <translation>服务上没有类型 %1、通道 %2 的固件（状态 %3）。请检查类型和通道。</translation>
    </message>
    <message>
        <source>history_status</source>
        <translation>历史记录回复的状态为 %1，而不是数字 200。</translation>
    </message>
</context>
<context>
    <name>ServiceTrust</name>
    <message>
        <source>authority_file_unusable</source>
        <translation>无法使用证书颁发机构文件 %1（%2）。请指定包含该机构证书（PEM 或 DER 格式）的文件。</translation>
    </message>
    <message>
        <source>no_certificate_in_file</source>
        <translation>文件中没有证书</translation>
    </message>
</context>
<context>
    <name>LocalImageOpener</name>
    <message>
        <source>open_file_title</source>
        <translation>打开固件文件</translation>
    </message>
    <message>
        <source>open_file_filter</source>
        <translation>固件文件</translation>
    </message>
    <message>
        <source>open_file_all</source>
        <translation>所有文件</translation>
    </message>
</context>
<context>
    <name>ControlNames</name>
    <message>
        <source>acc_language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>acc_language_desc</source>
        <translation>选择窗口语言：中文或英文</translation>
    </message>
    <message>
        <source>acc_minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>acc_minimize_desc</source>
        <translation>最小化窗口；写入会继续进行</translation>
    </message>
    <message>
        <source>acc_close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>acc_close_desc</source>
        <translation>关闭程序；写入时会先询问</translation>
    </message>
    <message>
        <source>acc_airframe_mr</source>
        <translation>多旋翼</translation>
    </message>
    <message>
        <source>acc_airframe_fw</source>
        <translation>固定翼</translation>
    </message>
    <message>
        <source>acc_airframe_qp</source>
        <translation>复合翼</translation>
    </message>
    <message>
        <source>acc_airframe_hc</source>
        <translation>直升机</translation>
    </message>
    <message>
        <source>acc_airframe_desc</source>
        <translation>固件类型对应的机型；当前显示的机型会高亮</translation>
    </message>
    <message>
        <source>acc_scan</source>
        <translation>刷新串口</translation>
    </message>
    <message>
        <source>acc_scan_desc</source>
        <translation>重新查找串口</translation>
    </message>
    <message>
        <source>acc_port</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>acc_port_desc</source>
        <translation>飞控所连接的串口</translation>
    </message>
    <message>
        <source>acc_open_port_desc</source>
        <translation>打开所选串口并读取飞控信息，或关闭串口</translation>
    </message>
    <message>
        <source>acc_fc_type</source>
        <translation>飞控类型</translation>
    </message>
    <message>
        <source>acc_fc_type_desc</source>
        <translation>飞控报告的当前固件类型</translation>
    </message>
    <message>
        <source>acc_fc_firmware</source>
        <translation>飞控固件</translation>
    </message>
    <message>
        <source>acc_fc_firmware_desc</source>
        <translation>飞控当前固件的版本和编译日期</translation>
    </message>
    <message>
        <source>acc_board</source>
        <translation>主板</translation>
    </message>
    <message>
        <source>acc_board_desc</source>
        <translation>飞控的主板系列；飞控不应答时手动选择</translation>
    </message>
    <message>
        <source>acc_type</source>
        <translation>固件类型</translation>
    </message>
    <message>
        <source>acc_type_desc</source>
        <translation>要获取并写入的固件类型</translation>
    </message>
    <message>
        <source>acc_channel</source>
        <translation>版本通道</translation>
    </message>
    <message>
        <source>acc_channel_desc</source>
        <translation>要获取的固件发布通道</translation>
    </message>
    <message>
        <source>acc_get_firmware_desc</source>
        <translation>从服务获取所选类型和通道的固件</translation>
    </message>
    <message>
        <source>acc_open_file_desc</source>
        <translation>打开本机上的固件文件</translation>
    </message>
    <message>
        <source>acc_whats_new</source>
        <translation>更新内容</translation>
    </message>
    <message>
        <source>acc_whats_new_desc</source>
        <translation>待写入固件的说明</translation>
    </message>
    <message>
        <source>acc_upgrade_desc</source>
        <translation>确认后将固件写入飞控</translation>
    </message>
    <message>
        <source>acc_progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>acc_progress_desc</source>
        <translation>固件已写入的比例</translation>
    </message>
    <message>
        <source>acc_get_heading_desc</source>
        <translation>此列的“获取”可重新下载该次升级的固件</translation>
    </message>
    <message>
        <source>acc_recent</source>
        <translation>最近升级</translation>
    </message>
    <message>
        <source>acc_recent_desc</source>
        <translation>飞控最近的升级记录，每条都可获取其固件</translation>
    </message>
    <message>
        <source>acc_full_history_desc</source>
        <translation>显示飞控的全部升级记录</translation>
    </message>
    <message>
        <source>acc_history</source>
        <translation>升级记录</translation>
    </message>
    <message>
        <source>acc_history_desc</source>
        <translation>服务记录的此飞控的每次升级</translation>
    </message>
    <message>
        <source>acc_back_desc</source>
        <translation>返回主页</translation>
    </message>
</context>
<context>
    <name>FirmwareSignature</name>
    <message>
        <source>%1, line %2: not a minisign public key</source>
        <translation>%1 第 %2 行：不是 minisign 公钥</translation>
    </message>
    <message>
        <source>%1: holds no minisign public key</source>
        <translation>%1：其中没有 minisign 公钥</translation>
    </message>
    <message>
        <source>it is longer than %1 bytes; a signature file is a few hundred</source>
        <translation>它超过 %1 字节；签名文件只有几百字节</translation>
    </message>
    <message>
        <source>it is not the 4 lines of a minisign signature (it has %1)</source>
        <translation>它不是 minisign 签名的 4 行（它有 %1 行）</translation>
    </message>
    <message>
        <source>its first line is not an untrusted comment</source>
        <translation>它的第一行不是 untrusted comment</translation>
    </message>
    <message>
        <source>its second line is not a signature</source>
        <translation>它的第二行不是签名</translation>
    </message>
    <message>
        <source>its signature algorithm is not Ed25519</source>
        <translation>它的签名算法不是 Ed25519</translation>
    </message>
    <message>
        <source>its third line is not a trusted comment</source>
        <translation>它的第三行不是 trusted comment</translation>
    </message>
    <message>
        <source>its fourth line is not the comment's signature</source>
        <translation>它的第四行不是注释的签名</translation>
    </message>
    <message>
        <source>the signature library could not start</source>
        <translation>签名库无法启动</translation>
    </message>
</context>
<context>
    <name>FirmwareFile</name>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>it is larger than %1 bytes, the header and the largest image the bootloader takes</source>
        <translation>它超过 %1 字节，即文件头加上引导程序能接受的最大固件</translation>
    </message>
    <message>
        <source>there is no such file</source>
        <translation>没有这个文件</translation>
    </message>
    <message>
        <source>you may not read it</source>
        <translation>你没有读取它的权限</translation>
    </message>
</context>
<context>
    <name>NetworkPortEntry</name>
    <message>
        <source>PortList_AddNetworkPort</source>
        <translation>添加网络串口…</translation>
    </message>
    <message>
        <source>PortList_NetworkPortTitle</source>
        <translation>网络串口</translation>
    </message>
    <message>
        <source>PortList_NetworkPortLabel</source>
        <translation>另一台计算机上由 ser2net 提供的串口地址：
rfc2217://主机:端口 或 socket://主机:端口</translation>
    </message>
    <message>
        <source>PortList_NetworkPortInvalid</source>
        <translation>不是网络串口地址。</translation>
    </message>
</context>
</TS>
