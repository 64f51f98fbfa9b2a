#include "app/zoom.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "app/profile.h"

namespace Zoom {

namespace {
constexpr const char* Section = "Window";
constexpr const char* Key = "Zoom";
}  // namespace

int Nearest(double percent) {
    int best = Steps.front();
    for (int step : Steps)
        if (std::abs(step - percent) < std::abs(best - percent))
            best = step;
    return best;
}

int Larger(int percent) {
    for (int step : Steps)
        if (step > percent)
            return step;
    return Steps.back();
}

int Smaller(int percent) {
    for (auto step = Steps.rbegin(); step != Steps.rend(); ++step)
        if (*step < percent)
            return *step;
    return Steps.front();
}

int OfDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return Actual;
    // Qt already draws every widget at the screen's device pixel ratio (a desktop scaled 2x
    // gives 2): only a larger logical resolution than 96 dpi is left for the grid to follow.
    const double scale = screen->logicalDotsPerInch() / 96.0;
    return Nearest(scale * 100.0);
}

int ReadSetting() {
    const OProfile profile(Section);
    const long desktop = OfDesktop();
    return Nearest(
        static_cast<double>(profile.ReadNumber(Key, desktop, Steps.front(), Steps.back())));
}

void WriteSetting(int percent) {
    OProfile(Section).WriteInt(Key, static_cast<std::int16_t>(percent));
}

}  // namespace Zoom
