// Prints detections, date conversions and number conversions per second, and
// how much faster detection is with the expressions compiled once per process
// than with the expressions compiled for every value.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "base/TextUtil.h"
#include "values/DBFDateFormatParser.h"
#include "values/DateFormatDetector.h"
#include "values/NumberFormatParser.h"
#include "values/Regex.h"

using namespace kalverin;

namespace {

// Ten sample texts that every timing pass goes through in this order; they mix date shapes,
// number-like texts and plain words, so each pass covers several kinds of input.
const std::vector<std::string> kValues = {
    "2020-01-02 10:11:12",
    "03/04/2020",
    "2020-01-02T10:11:12.123Z",
    "Jan 2, 2020",
    "20200102",
    "44000.5",
    "02.01.2020 10:11:12",
    "Thu, 02 Jan 2020 10:11:12 +0100",
    "2020:01:02 10:11:12+01:00",
    "not a date at all",
};

// Runs `work` on every value until about `seconds` of CPU time have passed; calls per CPU second.
double PerSecond(const std::function<void(const std::string&)>& work, double seconds) {
    // Time is counted as CPU seconds from `bench::CpuSeconds()`, not wall-clock seconds, so the
    // rate is calls per CPU second.
    const double start = bench::CpuSeconds();
    long long calls = 0;
    double elapsed = 0;
    // The do-while always makes at least one full pass over all ten values, even when `seconds` is
    // 0. The total is counted in whole passes, so it is always a multiple of 10 and can run past
    // `seconds` by up to one pass.
    do {
        for (const auto& value : kValues) work(value);
        calls += static_cast<long long>(kValues.size());
        elapsed = bench::CpuSeconds() - start;
    } while (elapsed < seconds);
    // For example, 2,000,000 calls in 1.02 CPU seconds give about 1.96 million calls per second.
    return bench::PerSecond(static_cast<double>(calls), elapsed);
}

// Detection as it would be with no compiled table: every expression compiled per value.
std::string DetectCompilingEachTime(const std::string& value) {
    // Trims and upper-cases the value once, then compiles each entry's pattern anew and tries the
    // entries in table order; the first match returns its format. A text that matches late in the
    // table, or not at all, pays for compiling many patterns.
    const std::string upper = UpperAscii(Trim(value));
    for (const auto& entry : TDateFormatDetector::Entries()) {
        TRegex expression(entry.Pattern);
        if (expression.Matches(upper)) return entry.Format;
    }
    return CannotDetect;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::WantsHelp(argc, argv,
                         "usage: bench_values\n"
                         "Prints date-format detections per second with the expressions compiled once and compiled\n"
                         "per value, and their ratio; date and number conversions per second."))
        return 0;
    TDateFormatDetector detector;
    TDBFDateFormatParser parser;
    TNumberFormatParser numbers('.');
    size_t sink = 0;

    // Every benchmark adds its result's size into `sink`, so each call's result is used; `main`
    // returns 1 if `sink` stays 0.
    const double detections = PerSecond([&](const std::string& v) { sink += detector.Detect(v).size(); }, 1.0);
    const double naive = PerSecond([&](const std::string& v) { sink += DetectCompilingEachTime(v).size(); }, 1.0);
    const double conversions = PerSecond(
        [&](const std::string& v) {
            // `ConvertValue` may throw on a text it cannot convert; the exception is swallowed so
            // the failing call still counts and its cost stays in the rate.
            try {
                sink += parser.ConvertValue(v, "detect per record").size();
            } catch (const std::exception&) {}
        },
        1.0);
    const std::vector<std::string> numberTexts = {"1,5", "1.234,56", "12", "TRUE", "1F", "$12.50", "NumberLong(42)"};
    size_t n = 0;
    // The lambda ignores the value it is passed and takes the number texts in turn through `n`.
    // With 7 texts and 10 calls per pass, the texts shift by three positions from one pass to the
    // next.
    const double numberConversions = PerSecond(
        [&](const std::string&) {
            const std::string& text = numberTexts[n++ % numberTexts.size()];
            // Each text is classified first and then converted with that class, using the '.'
            // separator given to the constructor.
            sink += numbers.Convert(text, numbers.Classify(text), "DB").size();
        },
        1.0);

    std::printf("detections per second (compiled once):       %12.0f  (%.2f us each)\n", detections, 1e6 / detections);
    std::printf("detections per second (compiled per value):  %12.0f  (%.2f us each)\n", naive, 1e6 / naive);
    // A ratio above 1 means compiling once is faster; for example, 500000 against 20000 detections
    // per second prints 25.0.
    std::printf("ratio compiled-once / compiled-per-value:    %12.1f\n", detections / naive);
    std::printf("date conversions per second (detect per record): %8.0f\n", conversions);
    std::printf("number conversions per second:               %12.0f\n", numberConversions);
    return sink == 0 ? 1 : 0;
}
