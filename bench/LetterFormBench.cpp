// What one letter's mail form costs the run, without the network: creating the form, writing the
// letter's lines on its page and rendering the page into its rich edit, and releasing it once the
// pending events are processed, as the run does. Prints the median of each part over the letters.
//
//   build/<dir>/bench/bench_letter_form [letters]      (default 1000, after 200 not counted)
#include "letter/uEMail.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int letters = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (letters <= 0) {
        std::fprintf(stderr, "usage: %s [letters (1000)]\n", argv[0]);
        return 2;
    }
    constexpr int warmUp = 200;
    std::vector<double> creating;
    std::vector<double> composing;
    std::vector<double> releasing;
    for (int letter = 0; letter < warmUp + letters; ++letter) {
        const Clock::time_point start = Clock::now();
        auto* form = new Tform_email();
        const Clock::time_point created = Clock::now();
        for (int line = 1; line <= 8; ++line)
            form->TextOut(line * 2, 1,
                QStringLiteral("Linha %1 da carta de revisão, com acentuação: ação, é, ç.").arg(line),
                TFontStyles());
        form->ColocaNoRichEdit(form->Linha_Posicionada);
        const Clock::time_point composed = Clock::now();
        QCoreApplication::sendPostedEvents();
        form->Release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const Clock::time_point released = Clock::now();
        if (letter >= warmUp) {
            creating.push_back(microseconds(start, created));
            composing.push_back(microseconds(created, composed));
            releasing.push_back(microseconds(composed, released));
        }
    }
    std::printf("mail form per letter, median of %d: created %.1f us, page composed and rendered %.1f us, "
                "released %.1f us\n",
        letters, median(creating), median(composing), median(releasing));
    return 0;
}
