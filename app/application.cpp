/*
 * Carries a run of the program from the command line to the exit code. A request for help or
 * version is met with a bare QCoreApplication; otherwise Run parses the arguments, builds the main
 * window, passes the options on and enters the event loop. Both ways share Describe and
 * AddOptions, so they know the same name, version and options.
 */
#include "app/application.h"

#include <cstdio>
#include <cstring>

#include <QIcon>

#include "app/client.h"
#include "app/main_window.h"
#include "app/menu_resources.h"
#include "app/profile.h"

#ifndef MUTARA_VERSION
#define MUTARA_VERSION "0.0"
#endif

namespace {

const char SettingsOption[] = "settings";
const char TraceOption[] = "trace-commands";
const char ArchiveOption[] = "archive";

}  // namespace

OApplication::OApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Describe(*this);
    setWindowIcon(QIcon(ProgramIconPath));  // the population windows' icon too
}

// Defined here because deleting the main window through the unique_ptr needs the complete
// OMainWindow, which the header only declares.
OApplication::~OApplication() = default;

void OApplication::InitMainWindow() {
    mainWindow = std::make_unique<OMainWindow>();
    mainWindow->client->SetPopulationWindowHooks(populationWindowHooks);
}

void OApplication::Describe(QCoreApplication& application) {
    application.setApplicationName("Mutara");
    application.setApplicationVersion(MUTARA_VERSION);
}

void OApplication::AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        "Breeds voices for a four-operator FM synthesizer by interactive evolution.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        SettingsOption, "Use FILE as the settings file instead of mutara.ini.", "FILE"));
    parser.addOption(QCommandLineOption(
        ArchiveOption,
        "Record the voices heard in FILE (an SQLite database) instead of the usual archive.",
        "FILE"));
    parser.addOption(QCommandLineOption(
        TraceOption, "Print each command on standard output as it runs and when it is done "
                     "(for tests that drive the program from outside)."));
    parser.addPositionalArgument(
        "FILE", "Population files (*.mtr) to open, system-exclusive files (*.syx) to import.",
        "[FILE...]");
}

// Works on the raw arguments, so it needs no application object. Only whole words match: a bundle
// such as -hv is missed here and answered by Run.
bool OApplication::AsksOnlyForText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;  // what follows are file names
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

int OApplication::AnswerOnTerminal(int& argc, char** argv) {
    QCoreApplication application(argc, argv);
    Describe(application);
    QCommandLineParser parser;
    AddOptions(parser);
    parser.process(application);  // prints the help or the version and ends the program
    return 0;
}

int OApplication::Run() {
    QCommandLineParser parser;
    AddOptions(parser);
    const QString settings = SettingsOption;
    // parse() only reports, where process() would print and exit by itself: an error thus gets
    // exit code 2, and help and version are handled below.
    if (!parser.parse(arguments())) {
        std::fprintf(stderr, "mutara: %s\nTry 'mutara --help'.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help"))
        parser.showHelp(0);  // exits
    if (parser.isSet("version"))
        parser.showVersion();  // exits
    // Chosen before the main window exists, so that settings read while it is built or started
    // come from FILE.
    if (parser.isSet(settings))
        SetSettingsFile(parser.value(settings).toStdString());

    InitMainWindow();
    // The client's Create reads this path when it opens the archive, so it must be set before the
    // start-up sequence.
    if (parser.isSet(ArchiveOption))
        mainWindow->client->SetArchiveFile(parser.value(ArchiveOption));
    mainWindow->TraceCommands(parser.isSet(TraceOption));
    const QStringList files = parser.positionalArguments();
    OMainWindow* window = mainWindow.get();
    window->ShowAndStart([window, files] {
        for (const QString& file : files)
            window->client->OpenPath(file);
    });
    const int result = exec();
    // Destroyed here, while the QApplication is still whole; MainWindow() returns null from now
    // on.
    mainWindow.reset();  // writes the placement, closes the ports
    return result;
}
