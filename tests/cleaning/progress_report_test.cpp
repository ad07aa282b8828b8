#include "cleaning/progress_report.h"

#include <gtest/gtest.h>

#include "clean_fixture.h"

namespace tarvalis::test {
namespace {

TEST_F(CleanTest, TheReportIsRewrittenWholeWithPlainNumbers) {
    struct Case {
        CleanCounters counters;
        std::u16string time;
    } cases[] = {
        {{0, 0, 0, 0}, u"00:00:00"},
        {{1, 5, 21, 100}, u"23:59:59"},
        {{1000, 12345, 2147483647, 9999}, u"09:05:07"},
    };
    LogViewAppendLine(program, u"an older report");
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.time));
        program.counters = c.counters;
        int repaints = windows.repaints;
        ShowProgressReport(program, c.time);
        EXPECT_EQ(Log(), Report(c.counters.foldersRestored, c.counters.filesRestored,
                                c.counters.virusesRemoved, c.counters.junkRemoved, c.time));
        EXPECT_EQ(windows.repaints, repaints + 1);
        EXPECT_EQ(windows.reports.back(), Log()) << "repainted once the report stands whole";
    }
    EXPECT_EQ(Log()[4], u">>> 2147483647 вирусных элементов удалено.");
}

}  // namespace
}  // namespace tarvalis::test
