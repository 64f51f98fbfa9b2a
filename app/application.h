#pragma once
// The application object: parses the command line
// (`mutara [--settings FILE] [--archive FILE] [FILE...]`),
// constructs the main window, shows it, then runs its start-up sequence (which opens the MIDI
// ports and may show messages, now over the window), opens the FILE arguments as Open does
// (a .syx file is imported as Import does), and runs the event loop.

#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>

#include "app/population_window_hooks.h"

class OMainWindow;

class OApplication : public QApplication {
    Q_OBJECT
public:
    OApplication(int& argc, char** argv);
    ~OApplication() override;

    // The population window's New / Open; call before Run().
    void SetPopulationWindowHooks(OPopulationWindowHooks hooks) {
        populationWindowHooks = std::move(hooks);
    }

    int Run();  // the exit code: 0, or 2 for a command line that cannot be used

    // --help and --version are answered on the terminal before any window system is needed.
    static bool AsksOnlyForText(int argc, char** argv);
    static int AnswerOnTerminal(int& argc, char** argv);

    OMainWindow* MainWindow() const { return mainWindow.get(); }

private:
    static void Describe(QCoreApplication& application);
    static void AddOptions(QCommandLineParser& parser);
    void InitMainWindow();

    OPopulationWindowHooks populationWindowHooks;
    std::unique_ptr<OMainWindow> mainWindow;
};
