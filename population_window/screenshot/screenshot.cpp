// mutara_screenshot: draws the main window with two populations open, one fresh and one bred
// for a few generations, and saves it as a PNG. Run it under the offscreen platform (see
// script/screenshot); the picture is the same on every run.
//
//   mutara_screenshot OUTPUT.png

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <cstdio>

#include "app/client.h"
#include "app/main_window.h"
#include "app/menu_resources.h"
#include "app/profile.h"
#include "population_window/child.h"
#include "population_window/new_open.h"

namespace {

// Kills the individuals of `victims` and evolves, as a musician does after listening.
void Generation(OChild& child, std::initializer_list<int> victims) {
    for (const int i : victims) {
        child.SelectCell(i % 4, i / 4);
        child.CmKill();
    }
    child.CmEvolve();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mutara_screenshot OUTPUT.png\n");
        return 2;
    }
    application.setWindowIcon(QIcon(QString::fromLatin1(ProgramIconPath)));
    // A settings file of its own: no device is opened and the user's settings stay untouched.
    QTemporaryDir settings;
    SetSettingsFile(QDir(settings.path()).filePath(QStringLiteral("mutara.ini")).toStdString());

    OMainWindow window;
    window.client->SetPopulationWindowHooks(PopulationWindowHooks());
    // No Create(): the picture needs no MIDI ports, and the start-up would ask for them.
    window.setGeometry(40, 40, 640, 440);
    window.show();

    OChild* bred = InitChild(*window.client, QString());
    SeedRandom(1994);
    bred->CmEvolve();
    Generation(*bred, {1, 4, 6, 9, 13, 14, 18, 21, 22, 27, 30});
    Generation(*bred, {0, 5, 10, 11, 19, 24, 25, 31});
    Generation(*bred, {2, 7, 12, 16, 20, 26, 28});
    bred->Current().SetName("Glass Harp");
    bred->SelectCell(1, 4);
    bred->CmKill();  // waits for the next evolve as an empty cell
    bred->SelectCell(1, 3);
    bred->setWindowTitle(QStringLiteral("/home/musician/voices/bells.mtr"));
    bred->move(0, 0);

    OChild* fresh = InitChild(*window.client, QString());
    fresh->move(60, 150);
    window.client->setActiveSubWindow(fresh);
    window.client->setActiveSubWindow(bred);
    QApplication::processEvents();

    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "mutara_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
