#include "uLanguageRes.h"
#include "uTranslation.h"

#include <QHash>

// Source texts are English; the Chinese column is the built-in translation (section 2052 of the
// default Language.ini). Trailing spaces are part of some texts and are kept on purpose.
const QVector<TResText> &ResTexts() {
    static const QVector<TResText> Texts = {
        {"_Translator", "Official English - QavCfg team", "简体中文 - QavCfg team"},
        {"resBaud", "Baud Rate", "波特率"},
        {"resCANnormal", "normal", "正常"},
        {"resCANoverflow", "overflow", "溢出"},
        {"resConnected", "connected", "已连接"},
        {"resCptActionEnCfg", "Enter Cfg Mode", "进入配置状态"},
        {"resCptActionEntm", "Exit Cfg Mode", "退出配置状态"},
        {"resCptActionExport", "Export", "导出"},
        {"resCptActionFwUp", "Fw Update", "固件升级"},
        {"resCptActionImport", "Import", "导入"},
        {"resCptActionLoadFile", "Execute import", "执行导入"},
        {"resCptActionSaveFile", "Execute export", "执行导出"},
        {"resCptActionSearch", "Search Dev", "刷新设备列表"},
        {"resCptActionSend", "Send(Ctrl+Enter)", "发送（Ctrl+Enter）"},
        {"resCptActionUartClose", "Close Serial", "关闭串口"},
        {"resCptActionUartOpen", "Open Serial", "打开串口"},
        {"resCptActionUartQuery", "Query Params", "读取参数"},
        {"resCptActionUseUart", "By UART", "通过串口操作"},
        {"resCptActionUseUdp", "By UDP", "通过网络操作"},
        {"resCptAutoSingle", "Auto Select Single", "自动单选"},
        {"resCptbtnSet", "[Set all parameters]", "[一键设置所有参数]"},
        {"resCptClear", "Clear", "清空"},
        {"resCptClearLvDevs", "Clear List", "清空列表"},
        {"resCptcxBtnClearAll", "Clear All", "清除所有"},
        {"resCptcxBtnRun", "Run", "运行"},
        {"resCptcxBtnSaveas", "Save as", "导出到文件"},
        {"resCptcxBtnStop", "Stop", "停止"},
        {"resCptcxButtonStartUp", "Start upgrade", "开始升级"},
        {"resCptcxCheckBoxNoChkMac", "Do not veify MAC", "不校验MAC"},
        {"resCptcxdtw_00", "Serial TX buffer", "串口发送缓冲区"},
        {"resCptcxdtw_01", "CAN1 TX buffer", "CAN1发送缓冲区"},
        {"resCptcxdtw_02", "Serial RX buffer", "串口接收缓冲区"},
        {"resCptcxdtw_03", "CAN1 RX buffer", "CAN1接收缓冲区"},
        {"resCptcxdtw_04", "Number of CAN1 receiving filter frames", "CAN1 接收过滤帧数量"},
        {"resCptcxdtw_0B", "Number of CAN1 receiving packet", "CAN1接收包数量"},
        {"resCptcxdtw_0C", "Number of CAN1 transmitting packet", "CAN1发送包数量"},
        {"resCptcxdtw_0D", "Length of serial RXD", "串口接收数据长度"},
        {"resCptcxdtw_0E", "Length of serial TXD", "串口发送数据长度"},
        {"resCptcxdtw_10", "Connect status of CAN1 socketA ", "CAN1 socketA连接状态"},
        {"resCptcxdtw_11", "Connect status of CAN1 socketB", "CAN1 socketB连接状态"},
        {"resCptcxdtw_12", "Connect status of serial socketA ", "串口socketA连接状态 "},
        {"resCptcxdtw_13", "Connect status of serial socketB", "串口socketB连接状态 "},
        {"resCptcxdtw_20", "CAN2 TX buffer", "CAN2发送缓冲区"},
        {"resCptcxdtw_21", "CAN2 RX buffer", "CAN2接收缓冲区"},
        {"resCptcxdtw_22", "Number of CAN2 receiving filter frames", "CAN2接收过滤帧数量"},
        {"resCptcxdtw_25", "Number of CAN2 receiving packet", "CAN2接收包数量"},
        {"resCptcxdtw_26", "Number of CAN2 transmitting packet", "CAN2发送包数量"},
        {"resCptcxdtw_27", "Connect status of CAN2 socketA ", "CAN2 socketA连接状态"},
        {"resCptcxdtw_28", "Connect status of CAN2 socketB", "CAN2 socketB连接状态"},
        {"resCptcxGBoxImport", "Import", "导入"},
        {"resCptcxGroupBoxDevs", "Device List", "设备列表"},
        {"resCptcxLabelDevIp", "Device IP:", "设备 IP:"},
        {"resCptcxLabelDevMac", "Device MAC:", "设备 MAC:"},
        {"resCptcxLabelFile", "Firmware:", "固件路径:"},
        {"resCptcxLabelLoIp", "Local IP", "本机 IP"},
        {"resCptcxVGridCateRow_Can", "Status Monitor", "状态监控"},
        {"resCptdxBarLargeButtonLang", "Language", "语言"},
        {"resCptExportFile", "Specify file name:", "指定文件名"},
        {"resCptFwForm", "Firmware upgrade", "固件升级"},
        {"resCptImportFile", "Select the import file:", "选择导入文件"},
        {"resCptLvDevIP", "IP", "IP"},
        {"resCptLvDevMAC", "MAC", "MAC"},
        {"resCptLvDevName", "Name", "名称"},
        {"resCptLvDevSel", "Sel", "选中"},
        {"resCptLvDevVer", "Ver", "版本"},
        {"resCptSelectAll", "Select All", "全选"},
        {"resCptSelectInvert", "Invert", "反选"},
        {"resDataBit", "Data Bits", "数据位"},
        {"resDevDiffNetwork",
         "The device is not working in the same network with PC, so it is unable to be operated ",
         "此设备和PC不在同一网段,无法操作"},
        {"resDevsSelectedNum", "Devices Selected number", "设备选中个数"},
        {"resFailure", "failure", "失败"},
        {"resFC", "Flow Control", "流控"},
        {"resFwTagNotMatch", "Firmware does not match", "固件标识不匹配"},
        {"resFwUp", "firmware upgrade", "固件升级"},
        {"resFwUp1EnterState", "1. Enter upgrade state", "1. 进入升级状态"},
        {"resFwUp2VerifyInfo", "2. Verify upgrade info", "2. 验证升级信息"},
        {"resFwUp3TransferFile", "3. Transfer the file", "3. 传输固件"},
        {"resFwUpHint", "Please turn off antivirus software and firewall, and then upgrade!",
         "请先关闭杀毒软件和防火墙，再进行升级！"},
        {"resHintLvDevs", "Right click on the device", "右键点击设备"},
        {"resMacNotMatch", "MAC does not match", "MAC不匹配"},
        {"resNoSelectedHint",
         "Only send instruction to the selected devices,but none is selected now",
         "只向选中的设备发送指令,当前无选中的设备"},
        {"resOpenWebPage", "Open WebPage", "打开网页"},
        {"resOutTime", "Timeout", "超时"},
        {"resParamArea", "Params", "参数区"},
        {"resParamArea2", "Params -- Please check the parameters to be exported",
         "参数区 -- 请勾选要导出的参数"},
        {"resParamsQueryFromDevice", "Params request from the device", "从设备读取到的参数"},
        {"resParity", "Parity", "校验"},
        {"resPlsWait", "Please wait patiently...", "请耐心等待"},
        {"resPlsWaitMoment", "Please wait a moment", "请稍等"},
        {"resPort", "Port", "端口号"},
        {"resPortBeOccupied", "Port is occupied", "端口被占用"},
        {"resQueryFail", "Query fail", "查询失败"},
        {"resQuerySuccess", "Query success", "查询成功"},
        {"resRequestFile", "Request file", "请求文件"},
        {"resRequestTimedOut", "Request Timed Out", "请求超时"},
        {"resSearchParamSet", "SearchParam Set", "设置搜索参数"},
        {"resSearchWord", "Search Word", "搜索字"},
        {"resSelectedEffect", "Operation effect all selected devices.please reboot after operate",
         "操作会对所有选中的设备生效。修改参数后需重启。"},
        {"resSerialName", "Serial Name", "串口号"},
        {"resSerialParamSet", "SerialParams Set", "设置串口参数"},
        {"resSetFail", "Set fail", "设置失败"},
        {"resSetSuccess", "Set success", "设置成功"},
        {"resSpecifyCorrectFile", "Please specify correct file", "请指定正确的文件"},
        {"resStopBit", "Stop Bits", "停止位"},
        {"resSuccess", "success", "成功"},
        {"resUartEffectDevsHint", "After modify, please reboot to take effect.",
         "下列参数修改后,需重启才能生效。"},
        {"resununited", "ununited", "未连接"},
    };
    return Texts;
}

QString ResSourceText(const QString &AsName) {
    static const QHash<QString, QString> Index = [] {
        QHash<QString, QString> h;
        for (const TResText &t : ResTexts())
            h.insert(QString::fromLatin1(t.Name), QString::fromUtf8(t.En));
        return h;
    }();
    return Index.value(AsName);
}

QString GetResText(const QString &AsName) {
    QString s;
    if (gTranslations().Lookup(AsName, s))
        return s;
    return ResSourceText(AsName);
}
