/*
 * Streams of speech and silence, built from 50 ms chunks, are fed to a SpeechSegmenter, and the
 * pieces it cuts are compared with expected start and end times. A table drives the cut tests:
 * feedStream turns a case's stretches into samples and gathers what feed returns, then finish
 * hands over the remainder. Separate tests cover an empty chunk, a signal exactly at the floor and
 * a reset between two streams. Times are seconds from the start of the stream, at 16000 samples a
 * second.
 */
#include "voice/SpeechSegmenter.h"
#include "support/TestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

constexpr int segmenterChunk = 800; // 50 ms

// Speech: a tone well above the floor; silence: zeros.
struct SegmentStretch {
    double seconds;
    bool speech;
};

struct SegmenterCase {
    const char *name;
    QList<SegmentStretch> stream;
    QList<std::pair<double, double>> fed;              // pieces from feed
    std::optional<std::pair<double, double>> finished; // the piece from finish
};

QList<SpeechSegmenter::Piece> feedStream(SpeechSegmenter &segmenter, const QList<SegmentStretch> &stream)
{
    QList<SpeechSegmenter::Piece> pieces;
    for (const SegmentStretch &stretch : stream) {
        // Rounded, since the product can land just under a whole number: 0.6 s is 9600 samples or
        // 12 chunks, and truncation could make that 11.
        const int chunks = int(std::lround(stretch.seconds * 16000 / segmenterChunk));
        for (int i = 0; i < chunks; ++i) {
            QVector<float> chunk(segmenterChunk, 0.0f);
            if (stretch.speech) {
                for (int s = 0; s < segmenterChunk; ++s)
                    chunk[s] = 0.2f * float(std::sin(s * 0.1));
            }
            pieces += segmenter.feed(chunk);
        }
    }
    return pieces;
}

class SpeechSegmenterCuts : public testing::TestWithParam<SegmenterCase> {};

TEST_P(SpeechSegmenterCuts, AtPausesAndAtTheLongestPiece)
{
    const SegmenterCase &c = GetParam();
    SpeechSegmenter segmenter;
    const QList<SpeechSegmenter::Piece> pieces = feedStream(segmenter, c.stream);
    // Fatal on a mismatch, because the loop below indexes c.fed by the position in pieces.
    ASSERT_EQ(pieces.size(), c.fed.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        EXPECT_NEAR(pieces[i].start, c.fed[i].first, 1e-9) << i;
        EXPECT_NEAR(pieces[i].end, c.fed[i].second, 1e-9) << i;
        EXPECT_EQ(pieces[i].samples.size(), qsizetype(std::lround((c.fed[i].second - c.fed[i].first) * 16000)));
    }
    const auto last = segmenter.finish();
    ASSERT_EQ(last.has_value(), c.finished.has_value());
    if (last) {
        EXPECT_NEAR(last->start, c.finished->first, 1e-9);
        EXPECT_NEAR(last->end, c.finished->second, 1e-9);
    }
}

// After 5 s of speech a pause of 0.65 s cuts (0 to 5.65) but 0.6 s does not; after 3 s of speech
// the cut comes at a full second of pause. Unbroken speech is cut at 24 s. Of 5 s of leading
// silence the last second is kept, so speech from 5 to 7 gives the piece 4 to 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechSegmenterCuts,
    testing::Values(SegmenterCase{"pureSilence", {{10, false}}, {}, std::nullopt},
                    SegmenterCase{"pauseAfterFiveSeconds", {{5, true}, {2, false}}, {{0, 5.65}}, std::nullopt},
                    SegmenterCase{"pauseJustUnderTheCut", {{5, true}, {0.6, false}, {1, true}}, {}, {{0, 6.6}}},
                    SegmenterCase{"shortSpeechShortPause", {{3, true}, {0.5, false}}, {}, {{0, 3.5}}},
                    SegmenterCase{"shortSpeechLongPause", {{3, true}, {3, false}}, {{0, 4}}, std::nullopt},
                    SegmenterCase{"thirtySecondsOfSpeech", {{30, true}}, {{0, 24}}, {{24, 30}}},
                    SegmenterCase{"silenceBeforeSpeech", {{5, false}, {2, true}, {3, false}}, {{4, 8}}, std::nullopt}),
    test::caseName);

TEST(SpeechSegmenter, EmptyChunkChangesNothingAndFloorCountsAsSpeech)
{
    SpeechSegmenter segmenter;
    EXPECT_TRUE(segmenter.feed({}).isEmpty());
    EXPECT_EQ(segmenter.elapsed(), 0);

    // Every sample at 0.01 has an RMS of exactly the floor: speech.
    SpeechSegmenter atFloor;
    atFloor.feed(QVector<float>(segmenterChunk, 0.01f));
    const auto piece = atFloor.finish();
    ASSERT_TRUE(piece.has_value());
    EXPECT_EQ(piece->samples.size(), segmenterChunk);
    EXPECT_NEAR(atFloor.elapsed(), 0.05, 1e-12);
}

TEST(SpeechSegmenter, ResetStartsTheStreamAgain)
{
    SpeechSegmenter segmenter;
    feedStream(segmenter, {{2, true}});
    segmenter.reset();
    EXPECT_EQ(segmenter.elapsed(), 0);
    EXPECT_FALSE(segmenter.finish().has_value());
    // The first stream's 2 s must leave neither samples nor an offset behind, so this speech
    // starts at 0 and not at 2.
    feedStream(segmenter, {{1, true}});
    const auto piece = segmenter.finish();
    ASSERT_TRUE(piece.has_value());
    EXPECT_EQ(piece->start, 0);
}

} // namespace
