// The voice panel on its own: the algorithm diagram paints every operator's box where the
// layout places it, the texts follow the voice, "No voice" for none, and the audition picture
// arrives after the call, from the worker, only for the voice still shown; a recording bred
// toward is drawn as the audition is, beside it.

#include <QtTest>

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

#include "fm/voice_display.h"
#include "fm/voice_parameters.h"
#include "voice_panel/voice_panel.h"
#include "voice_panel/voice_pictures.h"

namespace {

// The init voice with a few bytes changed (position, value).
OShownVoice Voice(std::initializer_list<std::pair<int, int>> changes, const char* name = "Voice") {
    const auto init = fm::InitVoiceBlock();
    OShownVoice voice{{init.begin(), init.end()}, name, 3, 1, {}, {}, {}, {}};
    for (auto [position, value] : changes)
        voice.block[std::size_t(position)] = std::uint8_t(value);
    return voice;
}

constexpr int Op1Out = 152 + 10;  // op1's OUT (message 4, the last operator block)
constexpr int Op1Coarse = 152 + 11;
constexpr int Algorithm = 165;

fm::NoteSpec Note() {
    return fm::NoteSpec{60, 100, 0.8, 0.5};
}

}  // namespace

class VoicePanelTest : public QObject {
    Q_OBJECT
private slots:
    void DiagramPaintsEveryBoxOfEveryAlgorithm() {
        OAlgorithmDiagram diagram;
        diagram.resize(240, 130);
        const QColor background = diagram.palette().color(QPalette::Window);
        for (int alg = 0; alg < 8; ++alg) {
            diagram.SetAlgorithm(alg, 3);
            const QImage image = diagram.grab().toImage();
            const fm::display::AlgorithmLayout& layout = fm::display::Algorithm(alg);
            for (int op = 1; op <= 4; ++op) {
                const QRect box = diagram.BoxRect(op);
                QVERIFY2(diagram.rect().contains(box),
                         qPrintable(QString("alg %1 op %2").arg(alg + 1).arg(op)));
                // Inside the box, away from its number: the fill of a carrier or a modulator.
                const QColor fill = image.pixelColor(box.left() + 3, box.top() + 3);
                QVERIFY2(fill != background,
                         qPrintable(QString("alg %1 op %2").arg(alg + 1).arg(op)));
                const QColor carrierFill =
                    image.pixelColor(diagram.BoxRect(1).left() + 3, diagram.BoxRect(1).top() + 3);
                QCOMPARE(fill == carrierFill, layout.IsCarrier(op));
            }
            // Boxes do not overlap.
            for (int a = 1; a <= 4; ++a)
                for (int b = a + 1; b <= 4; ++b)
                    QVERIFY(!diagram.BoxRect(a).intersects(diagram.BoxRect(b)));
        }
    }

    void ShowsTheVoiceOrNoVoice() {
        OVoicePanel panel;
        panel.resize(380, 700);
        panel.show();
        QVERIFY(panel.Empty());
        QVERIFY(panel.findChild<QStackedWidget*>()->currentWidget()->objectName() == "noVoice");
        panel.ShowVoice(Voice({{Algorithm, 4}, {Op1Coarse, 14}}, "Bright"), Note());
        QCOMPARE(panel.ShownName(), QString("Bright"));
        QCOMPARE(panel.findChild<QLabel*>("voiceHistory")->text(), QString("Generation 3, age 1"));
        QCOMPARE(panel.Diagram()->Algorithm(), 4);
        QCOMPARE(panel.FrequencyLabel(1)->text(), QString::fromUtf8("\u00d74.24"));
        panel.ShowVoice(std::nullopt, Note());
        QVERIFY(panel.Empty());
        QVERIFY(panel.findChild<QStackedWidget*>()->currentWidget()->objectName() == "noVoice");
    }

    // Each part's lock mark is shown, closed exactly while that part is locked, and a click on
    // it asks for the other state of that part.
    void LockMarksShowTheLockedParts() {
        OVoicePanel panel;
        panel.resize(400, 800);
        panel.show();
        QSignalSpy asked(&panel, &OVoicePanel::LockRequested);
        const char* const parts[] = {"op1.frequency", "op2.waveform",   "op3.level",
                                     "op4.envelope",  "algorithm",      "lfo",
                                     "name",          "pitch-envelope", "transpose"};
        for (const char* locked : parts) {
            OShownVoice voice = Voice({});
            voice.lockedParts = {locked};
            panel.ShowVoice(voice, Note());
            for (const char* part : parts) {
                QVERIFY2(panel.LockMark(part) != nullptr, part);
                QVERIFY2(panel.LockMark(part)->isVisible(), part);
                QCOMPARE(panel.LockMark(part)->Locked(), std::string(part) == locked);
            }
            // The locked part asks to be unlocked, a free one to be locked.
            for (const char* part : {locked, std::string(locked) == "lfo" ? "name" : "lfo"}) {
                asked.clear();
                QTest::mouseClick(panel.LockMark(part), Qt::LeftButton, {}, QPoint(4, 6));
                QCOMPARE(asked.count(), 1);
                QCOMPARE(asked[0][0].toString(), QString(part));
                QCOMPARE(asked[0][1].toBool(), std::string(part) != locked);
            }
            // Only a click with the left button, let go on the mark, counts.
            asked.clear();
            QTest::mouseClick(panel.LockMark(locked), Qt::RightButton, {}, QPoint(4, 6));
            QTest::mousePress(panel.LockMark(locked), Qt::LeftButton, {}, QPoint(4, 6));
            QTest::mouseRelease(panel.LockMark(locked), Qt::LeftButton, {}, QPoint(40, 6));
            QCOMPARE(asked.count(), 0);
        }
        panel.ShowVoice(Voice({}), Note());
        for (const char* part : parts)
            QVERIFY(!panel.LockMark(part)->Locked());
        // The marks are drawn differently when closed and open.
        OLockMark* mark = panel.LockMark("lfo");
        const QImage open = mark->grab().toImage();
        mark->SetLocked(true);
        QVERIFY(mark->grab().toImage() != open);
    }

    // The scroll area follows the content when its size does change: the editor appearing
    // makes room for it, its going gives the room back; a voice of the same size leaves it.
    void ScrollRangeFollowsTheEditor() {
        OVoicePanel panel;
        panel.resize(380, 400);
        panel.show();
        QScrollBar* bar = panel.findChild<QScrollArea*>()->verticalScrollBar();
        const auto settled = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return bar->maximum();
        };
        panel.ShowVoice(Voice({}), Note());
        const int plain = settled();
        OShownVoice editable = Voice({});
        for (std::uint16_t position = 152; position < 165; ++position)
            editable.editable.push_back({position, 0, 31, 1, "B" + std::to_string(position), ""});
        for (std::uint16_t position = 165; position < 176; ++position)
            editable.editable.push_back({position, 0, 7, 0, "V" + std::to_string(position), ""});
        panel.ShowVoice(editable, Note());
        const int withEditor = settled();
        QVERIFY2(withEditor > plain + 100,
                 qPrintable(QString("%1, %2").arg(plain).arg(withEditor)));
        editable.block[Op1Out] = 20;
        panel.ShowVoice(editable, Note());
        QCOMPARE(settled(), withEditor);
        panel.ShowVoice(Voice({}), Note());
        QCOMPARE(settled(), plain);
    }

    void EnvelopesShareOneTimeAxisThatCoversTheNote() {
        OVoicePanel panel;
        // Op1 with a slow release (RR 3), op2 sounding with the fastest.
        panel.ShowVoice(Voice({{152 + 3, 3}, {126 + 10, 99}}), Note());
        const double axis = panel.EnvelopeOf(1)->AxisSeconds();
        for (int op = 2; op <= 4; ++op)
            QCOMPARE(panel.EnvelopeOf(op)->AxisSeconds(), axis);
        QVERIFY(axis > Note().heldSeconds);
        QCOMPARE(panel.EnvelopeOf(1)->Envelope().heldSeconds, Note().heldSeconds);
    }

    void AuditionArrivesLaterAndOnlyForTheShownVoice() {
        OVoicePanel panel;
        QSignalSpy shown(&panel, &OVoicePanel::AuditionShown);
        QSignalSpy ready(&panel.Renderer(), &OAuditionRenderer::Ready);
        // Three voices in a row: the first two are left before their pictures are back.
        panel.ShowVoice(Voice({{Op1Coarse, 8}}, "First"), Note());
        panel.ShowVoice(Voice({{Op1Coarse, 9}}, "Second"), Note());
        panel.ShowVoice(Voice({{Op1Coarse, 10}}, "Third"), Note());
        QVERIFY(panel.Audition()->Picture() == nullptr);  // not made on this thread
        QCOMPARE(shown.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panel.Renderer().Running(), 0, 30000);
        QCOMPARE(ready.count(), 1);  // the stale two were kept, not announced
        QCOMPARE(shown.count(), 1);
        QVERIFY(panel.Audition()->Picture() != nullptr);
        QCOMPARE(int(panel.Audition()->Picture()->block[Op1Coarse]), 10);
        QCOMPARE(panel.Renderer().Kept(), std::size_t(3));
        QVERIFY(panel.AuditionLabel()->text().startsWith("Peak "));

        // Back to a kept voice: shown at once, nothing rendered.
        panel.ShowVoice(Voice({{Op1Coarse, 8}}, "First"), Note());
        QCOMPARE(panel.Renderer().Running(), 0);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(int(panel.Audition()->Picture()->block[Op1Coarse]), 8);
    }

    void PictureOfTheNote() {
        // A sine at ×1: the overview reaches its peak and the spectrum's strongest band holds
        // middle C's 262 Hz.
        const OShownVoice voice = Voice({{Op1Out, 99}});
        const OAuditionPicture picture = OAuditionPicture::Make(voice.block, Note());
        QCOMPARE(int(picture.low.size()), OAuditionPicture::OverviewColumns);
        const float high = *std::max_element(picture.high.begin(), picture.high.end());
        QVERIFY(std::abs(20 * std::log10(high) - picture.analysis.peakDbfs) < 0.5);
        const auto strongest =
            std::max_element(picture.spectrumDb.begin(), picture.spectrumDb.end()) -
            picture.spectrumDb.begin();
        const double bandLowHz =
            20 * std::pow(1000.0, double(strongest) / OAuditionPicture::SpectrumColumns);
        const double bandHighHz =
            20 * std::pow(1000.0, double(strongest + 1) / OAuditionPicture::SpectrumColumns);
        QVERIFY2(bandLowHz <= 262 && 262 < bandHighHz * 1.01,
                 qPrintable(QString("%1-%2 Hz").arg(bandLowHz).arg(bandHighHz)));
    }

    // A recording's pictures: a 1 kHz sine at half scale for 0.5 s, then 0.5 s of silence. The
    // overview reaches 0.5 in the first half and nothing in the second; the strongest band holds
    // 1 kHz at -6 dB; the measures are the recording's own.
    void PictureOfARecording() {
        std::vector<float> samples(48000, 0.0f);
        for (std::size_t i = 0; i < 24000; ++i)
            samples[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 48000));
        const OAuditionPicture picture = OAuditionPicture::OfSamples(samples, 0.5);
        QVERIFY(picture.block.empty());
        QCOMPARE(picture.seconds, 1.0);
        QCOMPARE(picture.heldSeconds, 0.5);
        const int half = OAuditionPicture::OverviewColumns / 2;
        QVERIFY(std::abs(picture.high[std::size_t(half / 2)] - 0.5f) < 0.01f);
        QCOMPARE(picture.high[std::size_t(half + half / 2)], 0.0f);
        const auto strongest =
            std::max_element(picture.spectrumDb.begin(), picture.spectrumDb.end()) -
            picture.spectrumDb.begin();
        const double bandLowHz =
            20 * std::pow(1000.0, double(strongest) / OAuditionPicture::SpectrumColumns);
        const double bandHighHz =
            20 * std::pow(1000.0, double(strongest + 1) / OAuditionPicture::SpectrumColumns);
        QVERIFY2(bandLowHz <= 1000 && 1000 < bandHighHz * 1.01,
                 qPrintable(QString("%1-%2 Hz").arg(bandLowHz).arg(bandHighHz)));
        QVERIFY2(std::abs(picture.spectrumDb[std::size_t(strongest)] + 6.02f) < 1.0f,
                 qPrintable(QString::number(picture.spectrumDb[std::size_t(strongest)])));
        QVERIFY(std::abs(picture.analysis.peakDbfs + 6.02) < 0.2);
    }

    // A voice with a recording shows its pictures beside the audition, titled with its name.
    void TheRecordingBesideTheAudition() {
        OVoicePanel panel;
        panel.resize(480, 900);
        panel.show();
        OShownVoice voice = Voice({{Op1Out, 99}});
        std::vector<float> samples(24000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * float(std::sin(2 * M_PI * 440.0 * double(i) / 48000));
        voice.target =
            std::make_shared<const OAuditionPicture>(OAuditionPicture::OfSamples(samples, 0.5));
        voice.targetName = "flute";
        panel.ShowVoice(voice, Note());
        QVERIFY(panel.TargetColumn()->isVisible());
        QCOMPARE(panel.TargetTitle()->text(), QString("Target: flute"));
        QVERIFY(panel.Target()->Picture() == voice.target.get());
        // Painted: the spectrum half holds bars in the picture's colour, not only its frame.
        QImage image(panel.Target()->size(), QImage::Format_RGB32);
        panel.Target()->render(&image);
        int inked = 0;
        for (int y = image.height() / 2 + 4; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x)
                inked += qBlue(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 60;
        QVERIFY(inked > 20);
        voice.target = nullptr;
        panel.ShowVoice(voice, Note());
        QVERIFY(!panel.TargetColumn()->isVisible());
        QVERIFY(panel.Target()->Picture() == nullptr);
    }

    void SilentVoiceIsSaid() {
        OVoicePanel panel;
        QSignalSpy shown(&panel, &OVoicePanel::AuditionShown);
        panel.ShowVoice(Voice({{Op1Out, 0}}), Note());
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 30000);
        QCOMPARE(panel.AuditionLabel()->text(), QString(OVoicePanel::SilentVoiceText));
    }

    void KeepsTheLastVoicesOnly() {
        OAuditionRenderer renderer;
        // One after another, so that they are kept in the order asked for.
        for (int i = 0; i < int(OAuditionRenderer::Capacity) + 4; ++i) {
            renderer.Request(Voice({{Op1Coarse, i}}).block, Note());
            QTRY_COMPARE_WITH_TIMEOUT(renderer.Running(), 0, 30000);
        }
        QCOMPARE(renderer.Kept(), OAuditionRenderer::Capacity);
        // The newest are kept, the oldest gone.
        QVERIFY(renderer.Request(Voice({{Op1Coarse, int(OAuditionRenderer::Capacity) + 3}}).block,
                                 Note()) != nullptr);
        QVERIFY(renderer.Request(Voice({{Op1Coarse, 0}}).block, Note()) == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(renderer.Running(), 0, 30000);
    }
};

QTEST_MAIN(VoicePanelTest)
#include "voice_panel_test.moc"
