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
        <translation>Lang</translation>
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
        <translation>ZQ1 multirotor</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_FW</source>
        <translation>ZQ1 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_FW</source>
        <translation>ZQ1 fixed wing</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_QP</source>
        <translation>ZQ1 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_QP</source>
        <translation>ZQ1 VTOL fixed wing</translation>
    </message>
    <message>
        <source>GNCType_ZQ1_HC</source>
        <translation>ZQ1 helicopter</translation>
    </message>
    <message>
        <source>FCVerionType_ZQ1_HC</source>
        <translation>ZQ1 helicopter</translation>
    </message>
    <message>
        <source>GNCType_R1_MR</source>
        <translation>R1 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R1_MR</source>
        <translation>R1 multirotor</translation>
    </message>
    <message>
        <source>GNCType_R1_FW</source>
        <translation>R1 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R1_FW</source>
        <translation>R1 fixed wing</translation>
    </message>
    <message>
        <source>GNCType_R1_QP</source>
        <translation>R1 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R1_QP</source>
        <translation>R1 VTOL fixed wing</translation>
    </message>
    <message>
        <source>GNCType_R1_HC</source>
        <translation>R1 helicopter</translation>
    </message>
    <message>
        <source>FCVerionType_R1_HC</source>
        <translation>R1 helicopter</translation>
    </message>
    <message>
        <source>GNCType_HIL_MR</source>
        <translation>HIL multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_MR</source>
        <translation>HIL multirotor</translation>
    </message>
    <message>
        <source>GNCType_HIL_FW</source>
        <translation>HIL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_FW</source>
        <translation>HIL fixed wing</translation>
    </message>
    <message>
        <source>GNCType_HIL_QP</source>
        <translation>HIL VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_QP</source>
        <translation>HIL VTOL fixed wing</translation>
    </message>
    <message>
        <source>GNCType_HIL_HC</source>
        <translation>HIL helicopter</translation>
    </message>
    <message>
        <source>FCVerionType_HIL_HC</source>
        <translation>HIL helicopter</translation>
    </message>
    <message>
        <source>GNCType_R2_MR</source>
        <translation>R2 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R2_MR</source>
        <translation>R2 multirotor</translation>
    </message>
    <message>
        <source>GNCType_R2_FW</source>
        <translation>R2 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R2_FW</source>
        <translation>R2 fixed wing</translation>
    </message>
    <message>
        <source>GNCType_R2_QP</source>
        <translation>R2 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R2_QP</source>
        <translation>R2 VTOL fixed wing</translation>
    </message>
    <message>
        <source>GNCType_R3_MR</source>
        <translation>R3 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R3_MR</source>
        <translation>R3 multirotor</translation>
    </message>
    <message>
        <source>GNCType_R3_FW</source>
        <translation>R3 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R3_FW</source>
        <translation>R3 fixed wing</translation>
    </message>
    <message>
        <source>GNCType_R3_QP</source>
        <translation>R3 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R3_QP</source>
        <translation>R3 VTOL fixed wing</translation>
    </message>
    <message>
        <source>GNCType_R22_MR</source>
        <translation>R22 multirotor</translation>
    </message>
    <message>
        <source>FCVerionType_R22_MR</source>
        <translation>R22 multirotor</translation>
    </message>
    <message>
        <source>GNCType_R22_FW</source>
        <translation>R22 fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R22_FW</source>
        <translation>R22 fixed wing</translation>
    </message>
    <message>
        <source>GNCType_R22_QP</source>
        <translation>R22 VTOL fixed wing</translation>
    </message>
    <message>
        <source>FCVerionType_R22_QP</source>
        <translation>R22 VTOL fixed wing</translation>
    </message>
    <message>
        <source>GNCType_PV</source>
        <translation>PV</translation>
    </message>
    <message>
        <source>FCVerionType_PV</source>
        <translation>PV</translation>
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
    <message>
        <source>Form</source>
        <translation>Flight Controller Firmware Upgrader</translation>
    </message>
    <message>
        <source>SLSerial</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>OpenSerialPort</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>SerialPort_Open</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>SerialPort_Close</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>WebTip</source>
        <translation>Firmware:</translation>
    </message>
    <message>
        <source>GetNewVersion</source>
        <translation>Get firmware</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>No firmware chosen yet</translation>
    </message>
    <message>
        <source>FlyTip</source>
        <translation>Connect the controller and open its port</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>HistoryUpdateNote</source>
        <translation>Upgrade history</translation>
    </message>
    <message>
        <source>history_more</source>
        <translation>%1 more in the full history</translation>
    </message>
    <message>
        <source>IDNum</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>DeviceType</source>
        <translation>Firmware type</translation>
    </message>
    <message>
        <source>DeviceVersion</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>ModifyTime</source>
        <translation>Upgraded at</translation>
    </message>
    <message>
        <source>Get</source>
        <translation>Get</translation>
    </message>
    <message>
        <source>Warning_dont_poweroff</source>
        <translation>Do not power off or unplug the controller while upgrading!</translation>
    </message>
    <message>
        <source>SelectAllNote</source>
        <translation>Full history</translation>
    </message>
    <message>
        <source>UpPage</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Veltra</source>
        <translation>Veltra</translation>
    </message>
    <message>
        <source>VersionNum</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文 (Chinese)</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>openSerial_SerialIndexInvalid</source>
        <translation>Choose a serial port first. If the list is empty, connect the controller and press the refresh button.</translation>
    </message>
    <message>
        <source>openSerial_OpenFailed</source>
        <translation>Cannot open the serial port %1.</translation>
    </message>
    <message>
        <source>status_writing</source>
        <translation>Writing the firmware: keep the controller connected and powered</translation>
    </message>
    <message>
        <source>status_connecting</source>
        <translation>Connecting to %1 (at most 8 s)…</translation>
    </message>
    <message>
        <source>status_no_answer</source>
        <translation>The controller does not answer. If it waits in its bootloader, choose its board and firmware below, then Upgrade.</translation>
    </message>
    <message>
        <source>status_no_answer_cli</source>
        <translation>The controller does not answer. If it waits in its bootloader, write it with upgrader-cli flash --recover.</translation>
    </message>
    <message>
        <source>update_canceled</source>
        <translation>Upgrade cancelled</translation>
    </message>
    <message>
        <source>conn_controller</source>
        <translation>Firmware ready: you can upgrade now</translation>
    </message>
    <message>
        <source>Cur_verion:</source>
        <translation>Current version: </translation>
    </message>
    <message>
        <source>connected_fly</source>
        <translation>Port open, reading the controller…</translation>
    </message>
    <message>
        <source>disconnected_fly</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>ORNTypeTip</source>
        <translation>Controller type</translation>
    </message>
    <message>
        <source>ORNFCFWBuildTimeTip</source>
        <translation>Version and build date</translation>
    </message>
    <message>
        <source>FCFFVersionNo</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>FCFFBuildTime</source>
        <translation>Built</translation>
    </message>
    <message>
        <source>Devtype_errorTip</source>
        <translation>Unsupported controller type:</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Yes_No_Cancel</source>
        <translation>The controller is still answering and may not have entered the bootloader.
Yes: stop waiting. No: keep waiting. Cancel: stop the upgrade.</translation>
    </message>
    <message>
        <source>update_fail</source>
        <translation>The controller does not answer. Keep trying?</translation>
    </message>
    <message>
        <source>trans_fail</source>
        <translation>The controller keeps refusing the data. Keep trying?</translation>
    </message>
    <message>
        <source>tip</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>complete</source>
        <translation>Upgrade complete!</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>Firmware is being written; closing now leaves the controller unusable. Close anyway?</translation>
    </message>
    <message>
        <source>write_running</source>
        <translation>Firmware is being written. This stays unavailable until the upgrade has ended.</translation>
    </message>
    <message>
        <source>port_lost</source>
        <translation>The connection to the flight controller on %1 was lost (%2).</translation>
    </message>
    <message>
        <source>port_lost_todo</source>
        <translation>Reconnect the controller, open the port again and, if an upgrade was running, upgrade again.</translation>
    </message>
    <message>
        <source>version_tip</source>
        <translation>The chosen firmware is older than the controller's. Downgrade anyway?</translation>
    </message>
    <message>
        <source>newversion_tip</source>
        <translation>Upgrade the controller from %1.%2.%3 to %4.%5.%6?</translation>
    </message>
    <message>
        <source>LitStable</source>
        <translation>Stable</translation>
    </message>
    <message>
        <source>LitCustom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>LitDev</source>
        <translation>Development</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Fetching the firmware, please wait…</translation>
    </message>
    <message>
        <source>conn_fly</source>
        <translation>The firmware is downloaded. Press Upgrade.</translation>
    </message>
    <message>
        <source>type_error</source>
        <translation>This firmware does not fit the selected controller type.</translation>
    </message>
    <message>
        <source>version:</source>
        <translation>Version: </translation>
    </message>
    <message>
        <source>prog_time: </source>
        <translation>Date: </translation>
    </message>
    <message>
        <source>sigDownloadFail</source>
        <translation>The download failed. Check the network connection and try again.</translation>
    </message>
    <message>
        <source>update_content:</source>
        <translation>What's new:</translation>
    </message>
    <message>
        <source>status_checking</source>
        <translation>Written. Checking that the controller restarts with its new firmware (at most %1 s more). Do not unplug it yet.</translation>
    </message>
    <message>
        <source>complete_running</source>
        <translation>The controller now runs %1 %2.</translation>
    </message>
    <message>
        <source>complete_unchecked</source>
        <translation>The image was written, but the controller did not answer after its restart, so the upgrade is not confirmed. Keep it connected (or connect it again), open its port and check its version before use.</translation>
    </message>
    <message>
        <source>restart_other_controller</source>
        <translation>Another controller answered on the port after the restart (its identifier is not the one written): the controller written was not seen running its new firmware, and the upgrade was not reported.</translation>
    </message>
    <message>
        <source>image_trailing_bytes</source>
        <translation>its header announces %1 bytes of firmware, but %2 bytes follow it. It is damaged or not a firmware image, and writing it would leave out %3 bytes.</translation>
    </message>
    <message>
        <source>image_no_data</source>
        <translation>its header announces no firmware at all (a data size of 0).</translation>
    </message>
    <message>
        <source>image_unsigned</source>
        <translation>The firmware is not signed: there is no signature at %1.</translation>
    </message>
    <message>
        <source>image_signature_malformed</source>
        <translation>The firmware's signature at %1 is not a minisign signature (%2).</translation>
    </message>
    <message>
        <source>image_signature_untrusted_key</source>
        <translation>The firmware is signed by key %1, which is not a trusted key.</translation>
    </message>
    <message>
        <source>image_signature_mismatch</source>
        <translation>The firmware does not match its signature by key %1: it was changed after it was signed, or the signature belongs to another image.</translation>
    </message>
    <message>
        <source>image_signature_comment_changed</source>
        <translation>The trusted comment of the firmware's signature by key %1 was changed after it was signed.</translation>
    </message>
    <message>
        <source>signature_required</source>
        <translation>Only firmware signed by a trusted key is written on this computer; nothing was sent to the controller.</translation>
    </message>
    <message>
        <source>signing_keys_unusable</source>
        <translation>No firmware can be written: the firmware signing keys configured on this computer cannot be used (%1). Mend or remove the key file.</translation>
    </message>
    <message>
        <source>signature_good</source>
        <translation>Signed by key %1: %2</translation>
    </message>
    <message>
        <source>signature_unchecked</source>
        <translation>Signature not checked: no trusted key is configured on this computer.</translation>
    </message>
    <message>
        <source>download_refused</source>
        <translation>The firmware from the service cannot be written:</translation>
    </message>
    <message>
        <source>image_unknown_type</source>
        <translation>Its firmware type %1 is not a type of these controllers.</translation>
    </message>
    <message>
        <source>image_not_requested</source>
        <translation>The firmware received is %1, but %2 was asked for. Nothing will be written: the firmware service offers the wrong file for this type.</translation>
    </message>
    <message>
        <source>image_other_board</source>
        <translation>The firmware is %1; this controller (%2) cannot take it.</translation>
    </message>
    <message>
        <source>image_controller_unknown</source>
        <translation>The controller has not said what it is, so no image can be checked against it. Wait until its type is shown, or choose its board by hand.</translation>
    </message>
    <message>
        <source>confirm_change_type</source>
        <translation>This changes the controller from %1 to %2. Only answer Yes if the aircraft is now a %2.</translation>
    </message>
    <message>
        <source>confirm_unknown_controller</source>
        <translation>The controller did not say what it runs. Write %1 %2 into it? Only answer Yes if that is the controller's type.</translation>
    </message>
    <message>
        <source>confirm_no_identifier</source>
        <translation>The controller did not give its identifier: this upgrade cannot be reported to the firmware service.</translation>
    </message>
    <message>
        <source>complete_not_reported</source>
        <translation>It was not reported to the firmware service: the controller did not give its identifier.</translation>
    </message>
    <message>
        <source>report_failed</source>
        <translation>The controller was upgraded and runs the new firmware, but the firmware service did not record the upgrade; its upgrade history will miss it.</translation>
    </message>
    <message>
        <source>report_redirected</source>
        <translation>the service redirected the report (HTTP %1); only 307 and 308 redirects keep a report whole, so it was not sent on</translation>
    </message>
    <message>
        <source>complete_report_local</source>
        <translation>This firmware came from a file on this computer and has not been reported to the firmware service. Report it now?</translation>
    </message>
    <message>
        <source>restart_other_firmware</source>
        <translation>The image was written, but the controller restarted with %1 %2, not %3 %4: the new firmware is not running. Write it again; if this repeats, the controller may reject this image.</translation>
    </message>
    <message>
        <source>open_file</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>open_file_tip</source>
        <translation>Write a firmware file from this computer (Ctrl+O, or drop the file on the window)</translation>
    </message>
    <message>
        <source>open_file_refused</source>
        <translation>The file %1 cannot be used as firmware:</translation>
    </message>
    <message>
        <source>open_file_needs_board</source>
        <translation>Open the controller's port first (or choose its board by hand when it does not answer), so that the file can be checked against it.</translation>
    </message>
    <message>
        <source>local_file_description</source>
        <translation>Firmware file from this computer: %1</translation>
    </message>
    <message>
        <source>no_answer_recover_cli</source>
        <translation>The controller does not answer. If a write stopped part-way, it waits in its bootloader and answers no query: this edition cannot write it. Use the command line: upgrader-cli flash --recover --port PORT --image FILE (see the README, "Recovering a controller").</translation>
    </message>
    <message>
        <source>complete_unplug</source>
        <translation>You may unplug the controller now.</translation>
    </message>
</context>
<context>
    <name>VeCustomMessageBox</name>
    <message>
        <source>Tip</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>TKProgressBar</name>
    <message>
        <source>Form</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>progress_left</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>progress_resent</source>
        <translation>%1 resent</translation>
    </message>
</context>
<context>
    <name>FirmwareImage</name>
    <message>
        <source>The firmware file is too short (%1 bytes): it must hold at least the 48-byte header.</source>
        <translation>The firmware file is too short (%1 bytes): it must hold at least the 48-byte header.</translation>
    </message>
    <message>
        <source>The firmware file is damaged: its header gives a negative data size (%1).</source>
        <translation>The firmware file is damaged: its header gives a negative data size (%1).</translation>
    </message>
    <message>
        <source>The firmware file is incomplete: its header announces %1 bytes of data, but only %2 follow the header.</source>
        <translation>The firmware file is incomplete: its header announces %1 bytes of data, but only %2 follow the header.</translation>
    </message>
    <message>
        <source>The firmware image is too large (%1 bytes): the bootloader can take at most %2 bytes.</source>
        <translation>The firmware image is too large (%1 bytes): the bootloader can take at most %2 bytes.</translation>
    </message>
</context>
<context>
    <name>TKDownloadFiles</name>
    <message>
        <source>server_error</source>
        <translation>The firmware service reported an error, status </translation>
    </message>
    <message>
        <source>download_too_large</source>
        <translation>The firmware file is too large (%1 bytes); the controller can take at most %2 bytes.</translation>
    </message>
    <message>
        <source>files_list_unreadable</source>
        <translation>The firmware service's reply could not be read.</translation>
    </message>
    <message>
        <source>request_timed_out</source>
        <translation>The firmware service did not answer in time.</translation>
    </message>
    <message>
        <source>certificate_unnamed</source>
        <translation>(no name)</translation>
    </message>
    <message>
        <source>certificate_refused</source>
        <translation>The firmware service's certificate was refused: %1. Certificate: %2; issued by: %3.</translation>
    </message>
    <message>
        <source>certificate_untrusted_advice</source>
        <translation>Its issuing authority is not trusted on this computer: install the authority's certificate in the system's certificate store, or name the authority's certificate file with upgrader-cli --ca-file FILE or the environment variable UPGRADER_CA_FILE.</translation>
    </message>
    <message>
        <source>certificate_name_advice</source>
        <translation>It was issued for %1, not for %2: use an address the certificate names, or have the service given a certificate for %2.</translation>
    </message>
    <message>
        <source>certificate_dates_advice</source>
        <translation>It is valid from %1 to %2 (UTC): the service needs a current certificate, or this computer's clock is wrong.</translation>
    </message>
    <message>
        <source>certificate_other_advice</source>
        <translation>Ask the service's administrator for a valid certificate.</translation>
    </message>
    <message>
        <source>https_not_spoken</source>
        <translation>No secure connection could be set up: the service at this address does not speak https. Check the address; a service without https is reached with http://.</translation>
    </message>
    <message>
        <source>closed_without_answer</source>
        <translation>The connection ended without an answer. If the service speaks https, use an https:// address.</translation>
    </message>
    <message>
        <source>reply_cut_short_unknown_length</source>
        <translation>The connection ended after %1 bytes of a reply of unannounced length (HTTP %2): the reply was cut short. Try again; if it happens again, the service or a proxy on the way is at fault.</translation>
    </message>
    <message>
        <source>credentials_needed</source>
        <translation>The service asks for credentials (HTTP 401): give them in the address, as https://user:password@host/…</translation>
    </message>
    <message>
        <source>credentials_refused</source>
        <translation>The service refused the credentials in the address (HTTP 401): check the user name and the password.</translation>
    </message>
    <message>
        <source>proxy_failed</source>
        <translation>The proxy %1 could not be used (%2): check the proxy settings (https_proxy, http_proxy, no_proxy) and that the proxy is running.</translation>
    </message>
    <message>
        <source>tls_too_old</source>
        <translation>The service offers only an old TLS version (1.0 or 1.1), which this tool does not use: the service must offer TLS 1.2 or newer. Tell whoever runs it.</translation>
    </message>
    <message>
        <source>reply_cut_short</source>
        <translation>The connection ended after %1 of %2 bytes of the reply (HTTP %3): the reply was cut short. Try again; if it happens again, the service or a proxy on the way is at fault.</translation>
    </message>
    <message>
        <source>plain_http_to_https_port</source>
        <translation>The service answered that plain http was sent to its https port: use an https:// address.</translation>
    </message>
    <message>
        <source>certificate_chain_advice</source>
        <translation>The service sent its certificate alone, without the certificate of its issuer (%1): if that is an intermediate authority, the service must send its whole certificate chain, and nothing needs installing here; if it is the authority itself, install its certificate in the system's certificate store, or name it with upgrader-cli --ca-file FILE or the environment variable UPGRADER_CA_FILE.</translation>
    </message>
    <message>
        <source>download_unpacks_too_large</source>
        <translation>The firmware file is larger than the controller can take (more than %1 bytes once unpacked); not read.</translation>
    </message>
    <message>
        <source>reply_unpacks_too_large</source>
        <translation>The service's reply is larger than %1 bytes once unpacked; not read. The service is at fault.</translation>
    </message>
    <message>
        <source>reply_encoding_unknown</source>
        <translation>The service compressed its reply as "%1", which this tool does not read. The service is at fault.</translation>
    </message>
    <message>
        <source>reply_damaged</source>
        <translation>The service's compressed reply (%1) is damaged or incomplete. Try again; if it happens again, the service or a proxy on the way is at fault.</translation>
    </message>
    <message>
        <source>firmware_without_address</source>
        <translation>the service offered firmware without an address to download it from. The service is at fault.</translation>
    </message>
    <message>
        <source>file_address_not_https</source>
        <translation>the service, reached over https, offered the firmware at the plain http address %1; not fetched, as the firmware would travel where anyone on the way could change it. The service must offer an https address.</translation>
    </message>
    <message>
        <source>no_firmware_offered</source>
        <translation>the service has no firmware of type %1 on channel %2 (status %3). Check the type and the channel.</translation>
    </message>
    <message>
        <source>history_status</source>
        <translation>the history reply's status is %1, not the number 200.</translation>
    </message>
</context>
<context>
    <name>ServiceTrust</name>
    <message>
        <source>authority_file_unusable</source>
        <translation>The certificate authority file %1 cannot be used (%2). Name a file that holds the authority's certificate in PEM or DER form.</translation>
    </message>
    <message>
        <source>no_certificate_in_file</source>
        <translation>it holds no certificate</translation>
    </message>
</context>
<context>
    <name>LocalImageOpener</name>
    <message>
        <source>open_file_title</source>
        <translation>Open a firmware file</translation>
    </message>
    <message>
        <source>open_file_filter</source>
        <translation>Firmware images</translation>
    </message>
    <message>
        <source>open_file_all</source>
        <translation>All files</translation>
    </message>
</context>
<context>
    <name>ControlNames</name>
    <message>
        <source>acc_language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>acc_language_desc</source>
        <translation>Chooses the language of the window: Chinese or English</translation>
    </message>
    <message>
        <source>acc_minimize</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>acc_minimize_desc</source>
        <translation>Minimises the window; a write goes on</translation>
    </message>
    <message>
        <source>acc_close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>acc_close_desc</source>
        <translation>Closes the program; during a write it asks first</translation>
    </message>
    <message>
        <source>acc_airframe_mr</source>
        <translation>Multirotor</translation>
    </message>
    <message>
        <source>acc_airframe_fw</source>
        <translation>Fixed wing</translation>
    </message>
    <message>
        <source>acc_airframe_qp</source>
        <translation>Quadplane</translation>
    </message>
    <message>
        <source>acc_airframe_hc</source>
        <translation>Helicopter</translation>
    </message>
    <message>
        <source>acc_airframe_desc</source>
        <translation>Airframe of the firmware type; highlighted when it is the one shown</translation>
    </message>
    <message>
        <source>acc_scan</source>
        <translation>Scan ports</translation>
    </message>
    <message>
        <source>acc_scan_desc</source>
        <translation>Looks for serial ports again</translation>
    </message>
    <message>
        <source>acc_port</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>acc_port_desc</source>
        <translation>The serial port the controller is connected to</translation>
    </message>
    <message>
        <source>acc_open_port_desc</source>
        <translation>Opens the chosen port and reads the controller, or closes it</translation>
    </message>
    <message>
        <source>acc_fc_type</source>
        <translation>Controller type</translation>
    </message>
    <message>
        <source>acc_fc_type_desc</source>
        <translation>The firmware type the controller says it runs</translation>
    </message>
    <message>
        <source>acc_fc_firmware</source>
        <translation>Controller firmware</translation>
    </message>
    <message>
        <source>acc_fc_firmware_desc</source>
        <translation>The version and build date of the firmware the controller runs</translation>
    </message>
    <message>
        <source>acc_board</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>acc_board_desc</source>
        <translation>The controller's board family, chosen by hand when the controller does not answer</translation>
    </message>
    <message>
        <source>acc_type</source>
        <translation>Firmware type</translation>
    </message>
    <message>
        <source>acc_type_desc</source>
        <translation>The firmware type to fetch and write</translation>
    </message>
    <message>
        <source>acc_channel</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>acc_channel_desc</source>
        <translation>The release channel of the firmware to fetch</translation>
    </message>
    <message>
        <source>acc_get_firmware_desc</source>
        <translation>Fetches the firmware of the chosen type and channel from the service</translation>
    </message>
    <message>
        <source>acc_open_file_desc</source>
        <translation>Opens a firmware file from this computer</translation>
    </message>
    <message>
        <source>acc_whats_new</source>
        <translation>What's new</translation>
    </message>
    <message>
        <source>acc_whats_new_desc</source>
        <translation>The description of the firmware ready to write</translation>
    </message>
    <message>
        <source>acc_upgrade_desc</source>
        <translation>Writes the firmware into the controller, after a question</translation>
    </message>
    <message>
        <source>acc_progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>acc_progress_desc</source>
        <translation>How much of the firmware is written</translation>
    </message>
    <message>
        <source>acc_get_heading_desc</source>
        <translation>Heading of the column whose Get fetches that upgrade's firmware again</translation>
    </message>
    <message>
        <source>acc_recent</source>
        <translation>Recent upgrades</translation>
    </message>
    <message>
        <source>acc_recent_desc</source>
        <translation>The controller's most recent upgrades, each with Get</translation>
    </message>
    <message>
        <source>acc_full_history_desc</source>
        <translation>Shows the controller's whole upgrade history</translation>
    </message>
    <message>
        <source>acc_history</source>
        <translation>Upgrade history</translation>
    </message>
    <message>
        <source>acc_history_desc</source>
        <translation>Every upgrade the service knows of for this controller</translation>
    </message>
    <message>
        <source>acc_back_desc</source>
        <translation>Back to the main page</translation>
    </message>
</context>
<context>
    <name>FirmwareSignature</name>
    <message>
        <source>%1, line %2: not a minisign public key</source>
        <translation>%1, line %2: not a minisign public key</translation>
    </message>
    <message>
        <source>%1: holds no minisign public key</source>
        <translation>%1: holds no minisign public key</translation>
    </message>
    <message>
        <source>it is longer than %1 bytes; a signature file is a few hundred</source>
        <translation>it is longer than %1 bytes; a signature file is a few hundred</translation>
    </message>
    <message>
        <source>it is not the 4 lines of a minisign signature (it has %1)</source>
        <translation>it is not the 4 lines of a minisign signature (it has %1)</translation>
    </message>
    <message>
        <source>its first line is not an untrusted comment</source>
        <translation>its first line is not an untrusted comment</translation>
    </message>
    <message>
        <source>its second line is not a signature</source>
        <translation>its second line is not a signature</translation>
    </message>
    <message>
        <source>its signature algorithm is not Ed25519</source>
        <translation>its signature algorithm is not Ed25519</translation>
    </message>
    <message>
        <source>its third line is not a trusted comment</source>
        <translation>its third line is not a trusted comment</translation>
    </message>
    <message>
        <source>its fourth line is not the comment's signature</source>
        <translation>its fourth line is not the comment's signature</translation>
    </message>
    <message>
        <source>the signature library could not start</source>
        <translation>the signature library could not start</translation>
    </message>
</context>
<context>
    <name>FirmwareFile</name>
    <message>
        <source>it is not a regular file</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>it is larger than %1 bytes, the header and the largest image the bootloader takes</source>
        <translation>it is larger than %1 bytes, the header and the largest image the bootloader takes</translation>
    </message>
    <message>
        <source>there is no such file</source>
        <translation>there is no such file</translation>
    </message>
    <message>
        <source>you may not read it</source>
        <translation>you may not read it</translation>
    </message>
</context>
<context>
    <name>NetworkPortEntry</name>
    <message>
        <source>PortList_AddNetworkPort</source>
        <translation>Add a network port…</translation>
    </message>
    <message>
        <source>PortList_NetworkPortTitle</source>
        <translation>Network port</translation>
    </message>
    <message>
        <source>PortList_NetworkPortLabel</source>
        <translation>Address of a serial port on another computer, served by ser2net:
rfc2217://HOST:PORT or socket://HOST:PORT</translation>
    </message>
    <message>
        <source>PortList_NetworkPortInvalid</source>
        <translation>not a network port address.</translation>
    </message>
</context>
</TS>
