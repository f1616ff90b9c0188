/*
 * Checks the two ends of the audio file path: writing samples as AAC or WAV, and reading files
 * back as 16 kHz samples. Test tones are made in memory, written out, then judged both by outside
 * tools (ffprobe, sox) and by reading them back through the conditioner, so a fault shared by
 * writer and reader would still show. The tests need ffprobe and sox on the machine.
 */
#include "support/TestSupport.h"
#include "voice/AacFileWriter.h"
#include "voice/AudioConditioner.h"

#include <QFile>

#include <cmath>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// A 440 Hz sine at 16000 samples a second: 0.5 seconds gives 8000 samples, and a fraction of a
// sample is cut off.
QVector<float> toneSamples(double seconds, double amplitude = 0.3)
{
    QVector<float> samples(qsizetype(seconds * 16000));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return samples;
}

// Gives the error's text, or nothing when the file was read. Exceptions of other types pass
// through and fail the test.
std::optional<QString> conditionerFailure(const QString &path)
{
    try {
        AudioConditioner::samples(path);
    } catch (const AudioConditionerError &e) {
        return e.description();
    }
    return std::nullopt;
}

// What ffprobe says of the first audio stream: "codec rate channels".
QString probedStream(const QString &path)
{
    const auto r = test::runProgram(QStringLiteral("ffprobe"),
                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                     QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                     QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                                     QStringLiteral("csv=p=0"), path});
    return QString::fromUtf8(r.out).trimmed();
}

// Output that is not a number becomes 0, so a failed probe shows up as a wrong duration in the
// comparison.
double probedDuration(const QString &path)
{
    const auto r =
        test::runProgram(QStringLiteral("ffprobe"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                          QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    return QString::fromUtf8(r.out).trimmed().toDouble();
}

TEST(AudioConditioner, BadFilesGiveTheirOwnMessages)
{
    test::TempDir dir;
    EXPECT_EQ(conditionerFailure(dir.filePath(QStringLiteral("gone.m4a"))),
              QStringLiteral("The recording is missing: gone.m4a"));
    EXPECT_EQ(conditionerFailure(dir.write(QStringLiteral("empty.m4a"), "")),
              QStringLiteral("The recording is empty: empty.m4a"));
    // The text after the colon is left unchecked; only the file name and the opening are fixed
    // here.
    const auto text = conditionerFailure(dir.write(QStringLiteral("notes.m4a"), "these are not sounds at all"));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("Could not read notes.m4a: "))) << qPrintable(*text);
}

TEST(AudioConditioner, ShortFilesArePaddedToASecondLongOnesKeptWhole)
{
    test::TempDir dir;
    const QString half = dir.filePath(QStringLiteral("half.wav"));
    // The writer returns an error text on failure and nothing on success, so having no value is
    // the good result.
    ASSERT_FALSE(writeWav16(half, toneSamples(0.5)).has_value());
    const AudioConditioner::Result shortOne = AudioConditioner::samples(half);
    // The 8000 samples are filled up to 16000, while the duration still tells the true half
    // second. Sample 12000 lies in the added part and must be silent.
    EXPECT_EQ(shortOne.samples.size(), 16000);
    EXPECT_NEAR(shortOne.duration, 0.5, 1e-6);
    EXPECT_EQ(shortOne.samples[12000], 0.0f);

    // 48 kHz stereo, made by sox.
    const QString stereo = dir.filePath(QStringLiteral("stereo.wav"));
    ASSERT_EQ(test::runProgram(QStringLiteral("sox"),
                               {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                QStringLiteral("-c"), QStringLiteral("2"), stereo, QStringLiteral("synth"),
                                QStringLiteral("3"), QStringLiteral("sine"), QStringLiteral("300")})
                  .exitCode,
              0);
    // Three seconds at 16 kHz are 48000 samples. Stereo left interleaved would give twice that;
    // the margin of 64 allows for the resampler's edges.
    const AudioConditioner::Result longOne = AudioConditioner::samples(stereo);
    EXPECT_NEAR(double(longOne.samples.size()), 48000, 64);
    EXPECT_NEAR(longOne.duration, 3.0, 1e-6);
}

TEST(AacFileWriter, WritesA16kMonoAacFileThatReadsBack)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("take.m4a"));
    AacFileWriter writer;
    ASSERT_FALSE(writer.open(path).has_value());
    // As the recorder's drains deliver it: uneven blocks.
    const QVector<float> tone = toneSamples(2.0);
    // 1365 does not divide 32000: 23 full blocks make 31395 samples, and mid() shortens the last
    // block to 605.
    for (qsizetype at = 0; at < tone.size(); at += 1365)
        writer.write(tone.mid(at, 1365));
    EXPECT_EQ(writer.samplesWritten(), tone.size());
    // The file has to be finished before anything probes or reads it.
    writer.finish();
    EXPECT_EQ(probedStream(path), QStringLiteral("aac,16000,1"));
    // AAC codes blocks of 1024 samples, 64 ms at this rate, so the length may be off by about one
    // block. The margins of 0.07 seconds here and 1100 samples below are just above that.
    EXPECT_NEAR(probedDuration(path), 2.0, 0.07);
    const AudioConditioner::Result back = AudioConditioner::samples(path);
    EXPECT_NEAR(double(back.samples.size()), 32000, 1100);
    EXPECT_NEAR(back.duration, 2.0, 0.07);
    double energy = 0;
    for (const float s : back.samples)
        energy += double(s) * s;
    // A sine of amplitude 0.3 has a root mean square of 0.3 / √2, about 0.212. This catches a file
    // of the right length that holds silence or wrongly scaled sound.
    EXPECT_NEAR(std::sqrt(energy / back.samples.size()), 0.3 / std::sqrt(2.0), 0.03);
}

TEST(AacFileWriter, WavIsWrittenWholeUnderItsName)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    ASSERT_FALSE(writeWav16(path, toneSamples(1.5)).has_value());
    const auto r = test::runProgram(QStringLiteral("sox"), {QStringLiteral("--i"), path});
    const QString info = QString::fromUtf8(r.out);
    EXPECT_TRUE(info.contains(QStringLiteral("Channels       : 1"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QStringLiteral("Sample Rate    : 16000"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QStringLiteral("Precision      : 16-bit"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QStringLiteral("00:00:01.50 = 24000 samples"))) << qPrintable(info);
    // A missing folder is reported as an error and not created.
    EXPECT_TRUE(writeWav16(dir.filePath(QStringLiteral("no/such/folder/x.wav")), toneSamples(0.1)).has_value());
}

} // namespace
