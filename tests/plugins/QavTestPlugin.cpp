// A plug-in for the tests, built once per behaviour:
//   QAV_TEST_PLUGIN_UNSUBSCRIBE   keeps a subscription and gives it up in its destructor
//   QAV_TEST_PLUGIN_THROWREGISTER adds a menu service, then throws from Register
//   QAV_TEST_PLUGIN_THROWMESSAGE  its menu service throws from every message call
//   QAV_TEST_PLUGIN_CRASH         brings the program down while it registers
// Every one that gets as far as offering a menu entry calls it "Test <behaviour>".

#include "qavcfg/QavPlugin.h"
#include <csignal>
#include <memory>
#include <stdexcept>

namespace {

#if defined(QAV_TEST_PLUGIN_UNSUBSCRIBE)
const char *const cBehaviour = "unsubscribe";
#elif defined(QAV_TEST_PLUGIN_THROWREGISTER)
const char *const cBehaviour = "throwregister";
#elif defined(QAV_TEST_PLUGIN_THROWMESSAGE)
const char *const cBehaviour = "throwmessage";
#else
const char *const cBehaviour = "crash";
#endif

class TTestForm : public IQavFormService {
public:
    QString Name() const override { return QStringLiteral("Test%1").arg(cBehaviour); }
    bool IsReady() override { return false; }
    void ShowModal() override {}
    void Message(const TQavParams &AIn, TQavParams *AOut) override {
#if defined(QAV_TEST_PLUGIN_THROWMESSAGE)
        Q_UNUSED(AIn);
        Q_UNUSED(AOut);
        throw std::runtime_error("the test plug-in fails its message");
#else
        if (AOut && AIn.Value(QStringLiteral("@")) == QLatin1String("GetMessage"))
            AOut->Add(QStringLiteral("Caption"), QStringLiteral("Test %1").arg(cBehaviour));
#endif
    }
};

class TTestHandler : public IQavNotifyHandler {
public:
    void HandleNotify(int, const TQavParams &) override {}
};

} // namespace

class TQavTestPlugin : public QObject, public IQavPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IQavPlugin_iid)
    Q_INTERFACES(IQavPlugin)
public:
    ~TQavTestPlugin() override {
        // What a careful plug-in does: its handler leaves the host before it goes.
        if (FNotifier)
            FNotifier->Unsubscribe(FId, &FHandler);
    }

    void Register(IQavHost *AHost) override {
#if defined(QAV_TEST_PLUGIN_CRASH)
        Q_UNUSED(AHost);
        std::raise(SIGSEGV);
#else
        AHost->AddService(QStringLiteral("/Services/Form/DevPopupMenu"), &FForm);
#if defined(QAV_TEST_PLUGIN_THROWREGISTER)
        throw std::runtime_error("the test plug-in refuses to register");
#elif defined(QAV_TEST_PLUGIN_UNSUBSCRIBE)
        FNotifier = AHost->Notifier();
        FId = FNotifier->IdByName(QStringLiteral("TestPlugin/Dev2Dll"));
        FNotifier->Subscribe(FId, &FHandler);
#endif
#endif
    }

private:
    TTestForm FForm;
    TTestHandler FHandler;
    IQavNotifyManager *FNotifier = nullptr;
    int FId = -1;
};

#include "QavTestPlugin.moc"
