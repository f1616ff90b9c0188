// GET /jobs/report-format over the real server: the report catalogue's document, read back by
// python3 and compared with the golden file the jobs tests keep, keys sorted at every level.

#include "ApiTestSupport.h"
#include "support/Python3.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

TEST(JobReportFormatRoute, AnswersTheCatalogueDocument)
{
    ServerHarness harness;
    const RawResponse response = harness.exchange(harness.request("GET", "/jobs/report-format"));
    ASSERT_EQ(response.status, 200) << response.raw.toStdString();
    EXPECT_TRUE(response.headerBlock.toLower().contains("content-type: application/json"));
    const ProgramResult checked = runProgram(
        python3Program(),
        {QStringLiteral("-c"),
         QStringLiteral("import json,sys\n"
                        "pairs = []\n"
                        "def keep(items):\n"
                        "    pairs.append([k for k, _ in items])\n"
                        "    return dict(items)\n"
                        "d = json.loads(sys.stdin.read(), object_pairs_hook=keep)\n"
                        "assert all(keys == sorted(keys) for keys in pairs), 'keys not sorted'\n"
                        "golden = json.load(open(sys.argv[1]))\n"
                        "assert d == golden, 'differs from the golden document'\n"
                        "assert sorted(d) == ['blocks','figures','idea','item','limits','savedLayout','summary',"
                        "'valueRules']\n"
                        "assert type(d['limits']['tableRows']) is int\n"),
         QStringLiteral(BRAMBLET_FIXTURES_DIR "/jobs/report-format.json")},
        response.body);
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();

    // The route word is no job name, and the document has no sub-paths.
    EXPECT_EQ(harness.exchange(harness.request("POST", "/jobs/report-format")).status, 404);
}

} // namespace
} // namespace bramblet::test
