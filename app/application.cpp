#include "application.h"

#include <cstdio>

#include <QCommandLineParser>
#include <QIcon>

#include "client.h"
#include "main_window.h"
#include "menu_resources.h"
#include "profile.h"

#ifndef MUTARA_VERSION
#define MUTARA_VERSION "0.0"
#endif

OApplication::OApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("Mutara");
    setApplicationVersion(MUTARA_VERSION);
    setWindowIcon(QIcon(ProgramIconPath));  // the population windows' icon too
}

OApplication::~OApplication() = default;

void OApplication::InitMainWindow() {
    mainWindow = std::make_unique<OMainWindow>();
    mainWindow->client->SetPopulationWindowHooks(populationWindowHooks);
}

int OApplication::Run() {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Breeds voices for a four-operator FM synthesizer by interactive evolution.");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption settings("settings", "Use FILE as the settings file instead of mutara.ini.",
                                "FILE");
    parser.addOption(settings);
    parser.addPositionalArgument("FILE", "Population files (*.mtr) to open.", "[FILE...]");
    if (!parser.parse(arguments())) {
        std::fprintf(stderr, "mutara: %s\nTry 'mutara --help'.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet("help"))
        parser.showHelp(0);  // exits
    if (parser.isSet("version"))
        parser.showVersion();  // exits
    if (parser.isSet(settings))
        SetSettingsFile(parser.value(settings).toStdString());

    InitMainWindow();
    mainWindow->Create();
    mainWindow->show();
    for (const QString& file : parser.positionalArguments())
        mainWindow->client->OpenPath(file);
    const int result = exec();
    mainWindow.reset();  // writes the placement, closes the ports
    return result;
}
