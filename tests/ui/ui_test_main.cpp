// Entry of the window tests: a private sandbox, the offscreen platform unless another is asked for,
// and the registered Qt Test classes. With a function name as first argument only that one runs.
#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "ui/theme.hpp"
#include "ui_test.hpp"

namespace orvanta::testing {

namespace {

std::vector<UiTestFactory>& registry() {
    static std::vector<UiTestFactory> factories;
    return factories;
}

}  // namespace

int register_ui_test(UiTestFactory factory) {
    registry().push_back(std::move(factory));
    return static_cast<int>(registry().size());
}

}  // namespace orvanta::testing

int main(int argc, char** argv) {
    namespace t = orvanta::testing;
    t::enter_sandbox();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);

    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    int status = 0;
    bool found = only.isEmpty();
    for (const t::UiTestFactory& factory : t::registry()) {
        const std::unique_ptr<QObject> suite = factory();
        QStringList arguments{QString::fromLocal8Bit(argv[0])};
        if (!only.isEmpty()) {
            if (suite->metaObject()->indexOfMethod(only + "()") < 0) continue;
            found = true;
            arguments << QString::fromLocal8Bit(only);
        }
#ifdef _WIN32
        // On Windows Qt Test hands its log to the debugger unless it goes to a file; CTest and the
        // reader of its log see the file's copy on stdout, skips and failures included.
        const QString log = QString::fromStdWString((t::sandbox() / "qtest.log").wstring());
        arguments << QStringLiteral("-o") << log + QStringLiteral(",txt");
#endif
        status |= QTest::qExec(suite.get(), arguments);
#ifdef _WIN32
        QFile written(log);
        if (written.open(QIODevice::ReadOnly)) {
            const QByteArray text = written.readAll();
            std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        }
#endif
    }
    if (!found) {
        std::fprintf(stderr, "no test function %s\n", only.constData());
        status = 1;
    }
    t::remove_sandbox();
    // Task threads of the window may still be running: end without static destructors.
    std::fflush(nullptr);
    std::_Exit(status);
}
