// Signed job confirmations in a private keyring: the status through every way an approval file
// can change, hashes and signatures recomputed by python3's hashlib and hmac, the pass after an
// update that approves nothing, and the texts around approvals.

#include "jobs/JobApprovalStore.h"
#include "JobsTestSupport.h"

#include "config/Keychain.h"
#include "jobs/JobFileJson.h"
#include "model/Json.h"

#include <QFile>
#include <QJsonDocument>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <utime.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The tests approve a sample job definition, disturb the approval file, the key in the keyring or
// the definition, and check which status a store then gives. The fixture clears the key and names
// a jobs folder in a temporary directory. freshStatus() asks a new store, as after a restart,
// while other checks ask the store that wrote the approval, to show that its answers follow the
// disk. The stores share the key through the keyring, so key tests replace it between two stores.
// The last tests need no store object and pin the update marker's name, the sentences and the
// small text helpers.
JobDefinition definition(const QString &prompt = QStringLiteral("Check the build"))
{
    JobDefinition d;
    d.projectId = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    // The accented letter and the slashes are there for the python check below: the hashes agree
    // only if both sides write the letter as UTF-8 bytes and leave slashes unescaped.
    d.folderPath = QStringLiteral("/src/caf\u00e9/app");
    d.prompt = prompt;
    d.linkHosts = {QStringLiteral("example.com/path")};
    return d;
}

// EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
// function that returns one. A file that doesn't open fails the test and yields an empty object.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Truncating rewrites the file in place, so it keeps its inode; the rename test needs a new file
// instead. The bytes are flushed when `file` is destroyed on return, so a store may read the path
// straight after. A failed ASSERT leaves only this helper, not the calling test.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void writeObject(const QString &path, const QJsonObject &object)
{
    writeBytes(path, jobfile::fileBytes(object));
}

class JobApprovalStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The keyring outlives a single test, so a key left by an earlier one, such as the 32 'k'
        // bytes below, would otherwise sign this test's approvals. With no key here, the first
        // approval has to come up with one.
        keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
        jobs = dir.filePath(QStringLiteral("jobs"));
    }

    // Waits for the coroutine to finish, so the approval file is on disk when the next line of a
    // test reads or changes it. The default time is taken anew at each call.
    void approve(JobApprovalStore &store, const QUuid &id, const JobDefinition &d,
                 const QDateTime &at = QDateTime::currentDateTimeUtc())
    {
        QCoro::waitFor(store.approve(id, d, JobActor::user, at));
    }

    // Answers as a restarted program would: the new store remembers nothing of earlier reads. The
    // key must be looked up before status(), otherwise even a correct approval comes back as
    // unverified.
    JobApprovalStatus freshStatus(const QUuid &id, const JobDefinition &d)
    {
        JobApprovalStore store(jobs);
        QCoro::waitFor(store.lookUpKey());
        return store.status(id, d);
    }

    TempDir dir;
    QString jobs;
    // GoogleTest builds a new fixture object for each test, so each one works on its own random
    // job id.
    const QUuid job = QUuid::createUuid();
};

using Kind = JobApprovalStatus::Kind;

// One change to a written approval file and the status expected afterwards, both from a new store
// and from the one that wrote the file.
struct FileCase {
    const char *name;
    // Changes the approval file of `job` (the object as written) before a fresh store reads it.
    std::function<void(QJsonObject &)> change;
    Kind kind;
};

// Works on its own copy and always changes the character: '0' becomes '1' and anything else
// becomes '0', so "a0" at index 1 gives "a1" and at index 0 gives "00". Length and hex alphabet
// stay the same, which leaves the value as the only thing wrong. The index must lie inside the
// text.
QString flipped(QString text, int index)
{
    text[index] = text.at(index) == u'0' ? u'1' : u'0';
    return text;
}

// The signature covers actor, approvedAt, definition, hash and jobId, so a change to one of them
// must end as unverified, while an extra key outside that set does no harm. Names become test
// names with punctuation turned into underscores, so two of them must differ in letters or digits.
const FileCase fileCases[] = {
    {"unchanged", [](QJsonObject &) {}, Kind::approved},
    {"one hmac character flipped", [](QJsonObject &o) { o[u"hmac"] = flipped(o[u"hmac"].toString(), 17); },
     Kind::unverified},
    {"upper-case hmac", [](QJsonObject &o) { o[u"hmac"] = o[u"hmac"].toString().toUpper(); }, Kind::unverified},
    {"upper-case hash", [](QJsonObject &o) { o[u"hash"] = o[u"hash"].toString().toUpper(); }, Kind::unverified},
    {"definition edited, hash left",
     [](QJsonObject &o) {
         // toObject() returns a copy, so the edited definition has to be put back into the file's
         // object. The stored hash then no longer fits the definition beside it.
         QJsonObject d = o[u"definition"].toObject();
         d[u"prompt"] = QStringLiteral("Delete everything");
         o[u"definition"] = d;
     },
     Kind::unverified},
    {"definition edited, hash recomputed without the key",
     [](QJsonObject &o) {
         QJsonObject d = o[u"definition"].toObject();
         d[u"prompt"] = QStringLiteral("Delete everything");
         o[u"definition"] = d;
         // Here hash and definition agree again, so comparing those two finds nothing. Only the
         // HMAC, made over the old record, gives the edit away.
         o[u"hash"] = JobDefinition::fromJson(d).hash();
     },
     Kind::unverified},
    {"actor changed", [](QJsonObject &o) { o[u"actor"] = QStringLiteral("api"); }, Kind::unverified},
    {"unknown actor", [](QJsonObject &o) { o[u"actor"] = QStringLiteral("robot"); }, Kind::unverified},
    {"date moved", [](QJsonObject &o) { o[u"approvedAt"] = QStringLiteral("2020-01-01T00:00:00Z"); }, Kind::unverified},
    {"fractional seconds", [](QJsonObject &o) { o[u"approvedAt"] = QStringLiteral("2026-03-01T09:05:00.5Z"); },
     Kind::unverified},
    {"hmac missing", [](QJsonObject &o) { o.remove(u"hmac"); }, Kind::unverified},
    {"jobId missing", [](QJsonObject &o) { o.remove(u"jobId"); }, Kind::unverified},
    {"hash of the wrong type", [](QJsonObject &o) { o[u"hash"] = 5; }, Kind::unverified},
    {"unknown key ignored", [](QJsonObject &o) { o[u"note"] = QStringLiteral("x"); }, Kind::approved},
};

// The fixture is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class JobApprovalFile : public JobApprovalStoreTest, public testing::WithParamInterface<FileCase> {};

} // namespace

TEST_P(JobApprovalFile, StatusAfterAChangeToTheFile)
{
    JobApprovalStore store(jobs);
    approve(store, job, definition());
    const QString path = store.approvalPath(job);
    QJsonObject object = readObject(path);
    GetParam().change(object);
    // The file is rewritten for the "unchanged" case too, which shows that reading and writing
    // through these helpers doesn't itself break the signature.
    writeObject(path, object);
    // The definition asked about is the untouched one in every case; only the copy inside the file
    // differs.
    EXPECT_EQ(freshStatus(job, definition()).kind(), GetParam().kind);
    // The store that wrote it sees the new file as well.
    EXPECT_EQ(store.status(job, definition()).kind(), GetParam().kind);
}

// GoogleTest accepts only letters, digits and underscores here, so "definition edited, hash left"
// becomes "definition_edited__hash_left". The cast matters because std::isalnum is undefined for
// negative char values.
INSTANTIATE_TEST_SUITE_P(Cases, JobApprovalFile, testing::ValuesIn(fileCases),
                         [](const testing::TestParamInfo<FileCase> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST_F(JobApprovalStoreTest, ConfirmChangeAndChangeBack)
{
    JobApprovalStore store(jobs);
    QCoro::waitFor(store.lookUpKey());
    // The key has been looked up and there is no file yet, which is notApproved and not
    // unverified.
    EXPECT_EQ(store.status(job, definition()).kind(), Kind::notApproved);
    approve(store, job, definition());
    EXPECT_EQ(store.status(job, definition()), JobApprovalStatus::approved());

    // The changed status carries the definition that was confirmed, not the one asked about, so
    // the two can be compared. Asking about another prompt doesn't use up the approval: the
    // original definition is still approved on the next call.
    const JobApprovalStatus changed = store.status(job, definition(QStringLiteral("Check the tests")));
    EXPECT_EQ(changed, JobApprovalStatus::changed(definition()));
    EXPECT_EQ(store.status(job, definition()), JobApprovalStatus::approved());

    // A restart: a new store reads the key and the file again.
    EXPECT_EQ(freshStatus(job, definition()), JobApprovalStatus::approved());

    store.removeApproval(job);
    EXPECT_EQ(store.status(job, definition()).kind(), Kind::notApproved);
    // Removing an approval that is already gone must be harmless, so callers needn't check first.
    EXPECT_NO_THROW(store.removeApproval(job));
}

TEST_F(JobApprovalStoreTest, PrivateFileWithWholeSecondsAndOracleSignature)
{
    JobApprovalStore store(jobs);
    // The 900 milliseconds tell cutting from rounding: the file must say 12:00:00Z, where rounding
    // would give 12:00:01Z.
    const QDateTime at(QDate(2026, 3, 1), QTime(12, 0, 0, 900), Qt::UTC);
    approve(store, job, definition(), at);
    const QString path = store.approvalPath(job);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the comparison
    // covers all the permission bits. Only the owner may read the file, and only the owner may
    // enter the job's folder.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(jobs + u'/' + json::uuidText(job)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // SetUp deleted the key, so this one was made by the approval above. The ASSERTs stop the test
    // before an empty optional is dereferenced.
    const std::optional<QByteArray> key = keychainReadData(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 32);
    // python3 reads the file, recomputes the hash of the definition and the signature of the
    // signed record, and prints them beside what the file holds.
    const QByteArray out = python(QStringLiteral(R"(
import hashlib, hmac, json, sys
data = json.load(open(sys.stdin.readline().strip()))
key = bytes.fromhex(sys.stdin.readline().strip())
canon = lambda v: json.dumps(v, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
digest = hashlib.sha256(canon(data["definition"])).hexdigest()
signed = {k: data[k] for k in ("actor", "approvedAt", "definition", "hash", "jobId")}
mac = hmac.new(key, canon(signed), hashlib.sha256).hexdigest()
print(list(data.keys()) == sorted(data.keys()), digest == data["hash"], mac == data["hmac"], data["approvedAt"],
      data["jobId"])
)"),
                                  path.toUtf8() + '\n' + key->toHex() + '\n');
    // The three True values stand for sorted keys in the file, a matching definition hash and a
    // matching signature. Python signs sorted, compact JSON without the hmac field, so a change to
    // key order, spacing or the set of signed fields on the C++ side shows up here.
    EXPECT_EQ(out.trimmed(), QByteArray("True True True 2026-03-01T12:00:00Z ") + json::uuidText(job).toUtf8());
    EXPECT_EQ(json::uuidText(job), json::uuidText(job).toUpper());
}

TEST_F(JobApprovalStoreTest, FileMovedToAnotherJobIsUnverified)
{
    JobApprovalStore store(jobs);
    approve(store, job, definition());
    const QUuid other = QUuid::createUuid();
    // Renaming doesn't create folders, so the other job's folder has to exist first.
    QDir().mkpath(jobs + u'/' + json::uuidText(other));
    ASSERT_TRUE(QFile::rename(store.approvalPath(job), store.approvalPath(other)));
    // The signature in the moved file is still correct, but the signed jobId names the first job.
    // The job it came from has no file any more and is simply not approved.
    EXPECT_EQ(store.status(other, definition()).kind(), Kind::unverified);
    EXPECT_EQ(store.status(job, definition()).kind(), Kind::notApproved);
}

TEST_F(JobApprovalStoreTest, EmptyFileIsUnverified)
{
    JobApprovalStore store(jobs);
    approve(store, job, definition());
    // An empty file is not the same as no file: something is there that can't be checked, so the
    // answer is unverified. The same store wrote the approval and must not answer from memory.
    writeBytes(store.approvalPath(job), {});
    EXPECT_EQ(store.status(job, definition()).kind(), Kind::unverified);
}

TEST_F(JobApprovalStoreTest, ReplacedKeyMakesEveryApprovalUnverified)
{
    {
        JobApprovalStore store(jobs);
        approve(store, job, definition());
    }
    // The replacement has the same length as a real key, so the approval fails on the key's value
    // and not on its size. The block above has already ended the store that held the old key.
    ASSERT_EQ(keychainWriteData(QByteArray(32, 'k'), keychainJobApprovalsService(), QStringLiteral("hmacKey")),
              KeychainStatus::success);
    EXPECT_EQ(freshStatus(job, definition()).kind(), Kind::unverified);

    // With no key at all, a file that exists still can't be checked and stays unverified, while a
    // job without a file stays notApproved.
    keychainDelete(keychainJobApprovalsService(), QStringLiteral("hmacKey"));
    EXPECT_EQ(freshStatus(job, definition()).kind(), Kind::unverified);
    EXPECT_EQ(freshStatus(QUuid::createUuid(), definition()).kind(), Kind::notApproved);
}

TEST_F(JobApprovalStoreTest, TouchedFileIsReadAgainWithTheSameAnswer)
{
    JobApprovalStore store(jobs);
    approve(store, job, definition());
    EXPECT_TRUE(store.status(job, definition()).isApproved());
    const QByteArray path = QFile::encodeName(store.approvalPath(job));
    // A fixed date in the past can be given to both files, which the clock could not guarantee.
    const utimbuf times{1'000'000'000, 1'000'000'000};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    EXPECT_TRUE(store.status(job, definition()).isApproved());
    // Same size, same date, other bytes: a replaced file has another inode, so it is read again.
    QJsonObject object = readObject(QFile::decodeName(path));
    object[u"hmac"] = flipped(object[u"hmac"].toString(), 3);
    // The replacement is built beside the original and dated before the rename, because rename
    // keeps the file's own date and inode. Writing to the path in place would keep the old inode
    // and test something else.
    writeObject(QFile::decodeName(path) + QStringLiteral(".new"), object);
    ASSERT_EQ(::utime((path + ".new").constData(), &times), 0);
    ASSERT_EQ(::rename((path + ".new").constData(), path.constData()), 0);
    EXPECT_EQ(store.status(job, definition()).kind(), Kind::unverified);
}

TEST_F(JobApprovalStoreTest, NothingIsTrustedBeforeTheKeyIsRead)
{
    {
        JobApprovalStore store(jobs);
        approve(store, job, definition());
    }
    JobApprovalStore store(jobs);
    EXPECT_FALSE(store.hasLookedUpKey());
    // The file is correct, but without the key there is nothing to check it against. The answer
    // must not stick either: after lookUpKey() the same store has to approve the same file.
    EXPECT_EQ(store.status(job, definition()).kind(), Kind::unverified);
    QCoro::waitFor(store.lookUpKey());
    EXPECT_TRUE(store.status(job, definition()).isApproved());
}

TEST_F(JobApprovalStoreTest, UpdatePassApprovesNothing)
{
    // A scheduled job's file arrives by sync together with an approval from another computer.
    const QString profile = dir.filePath(QStringLiteral("profile"));
    // The pass takes a profile folder, so the fixture's jobs path moves below it; freshStatus()
    // then reads the same files as the pass.
    jobs = profile + QStringLiteral("/jobs");
    keychainDelete(keychainJobApprovalsService(), JobApprovalStore::upgradeKey(profile));
    const QUuid synced = QUuid::createUuid();
    {
        JobApprovalStore elsewhere(jobs);
        approve(elsewhere, synced, definition());
    }
    // The approval above was signed with the other computer's key; from here on the keyring holds
    // a different one, as on the computer that receives the file.
    ASSERT_EQ(keychainWriteData(QByteArray(32, 'x'), keychainJobApprovalsService(), QStringLiteral("hmacKey")),
              KeychainStatus::success);

    EXPECT_TRUE(QCoro::waitFor(JobApprovalStore::runAfterUpdatePass(profile)));
    EXPECT_EQ(keychainReadString(keychainJobApprovalsService(), JobApprovalStore::upgradeKey(profile)),
              QStringLiteral("1"));
    // The marker written by the first pass stops the second. The trailing slash shows that both
    // spellings of the profile path lead to the same marker.
    EXPECT_FALSE(QCoro::waitFor(JobApprovalStore::runAfterUpdatePass(profile + u'/')));

    // Had the pass signed what it found with the local key, this would be approved.
    EXPECT_EQ(freshStatus(synced, definition()).kind(), Kind::unverified);
    EXPECT_EQ(freshStatus(job, definition()).kind(), Kind::notApproved);
    // SetUp deletes only the signing key, so the test removes its own marker.
    keychainDelete(keychainJobApprovalsService(), JobApprovalStore::upgradeKey(profile));
}

TEST(JobApprovalTexts, UpgradeKey)
{
    const QString key = JobApprovalStore::upgradeKey(QStringLiteral("/home/u/.config/bramblet"));
    // Nine characters of "upgraded:" plus 32 hex digits make 41.
    EXPECT_EQ(key.size(), 41);
    EXPECT_TRUE(key.startsWith(QLatin1String("upgraded:")));
    EXPECT_EQ(JobApprovalStore::upgradeKey(QStringLiteral("/home/u/.config/bramblet/")), key);
    // The path is cleaned before hashing: "/./" and "x/.." drop out, which leaves
    // /home/u/.config/bramblet. Without that, one profile could have several markers and run the
    // pass again.
    EXPECT_EQ(JobApprovalStore::upgradeKey(QStringLiteral("/home/u/./.config/x/../bramblet")), key);
    const QByteArray hex = python(QStringLiteral("import hashlib; print(hashlib.sha256(b'/home/u/.config/bramblet')"
                                                 ".hexdigest()[:32])"));
    // Skips the nine-character prefix; the rest is the first half of the 64-digit SHA-256 of the
    // cleaned path.
    EXPECT_EQ(key.mid(9), QString::fromLatin1(hex.trimmed()));
}

TEST(JobApprovalTexts, SentencesAndComparison)
{
    EXPECT_EQ(jobScheduleBlockedText(JobApprovalStatus::approved(), QStringLiteral("Nightly")), std::nullopt);
    // A changed job asks to confirm "the change", while a job never approved or not verifiable
    // asks to confirm "the job".
    EXPECT_EQ(jobScheduleBlockedText(JobApprovalStatus::changed(JobDefinition{}), QStringLiteral("Nightly")),
              QStringLiteral("The schedule of Nightly doesn't run until you confirm the change. Run Now opens Review "
                             "first."));
    for (const JobApprovalStatus &status : {JobApprovalStatus::notApproved(), JobApprovalStatus::unverified()})
        EXPECT_EQ(jobScheduleBlockedText(status, QStringLiteral("Nightly")),
                  QStringLiteral("The schedule of Nightly doesn't run until you confirm the job. Run Now opens Review "
                                 "first."));

    EXPECT_EQ(JobReviewFollowUp(JobReviewFollowUp::Kind::runAction, QStringLiteral("Fix")).explanation(),
              QStringLiteral("After you confirm, Bramblet runs the action \u201cFix\u201d on the item. Cancel closes "
                             "this without starting anything."));
    // An empty action name still gives a whole sentence, with empty quotes.
    EXPECT_EQ(JobReviewFollowUp(JobReviewFollowUp::Kind::call, QString()).explanation(),
              QStringLiteral("After you confirm, Bramblet makes the closing call of \u201c\u201d. Cancel closes this "
                             "without starting anything."));
    EXPECT_EQ(JobReviewFollowUp(JobReviewFollowUp::Kind::answer).explanation(),
              QStringLiteral("After you confirm, Bramblet sends your answer to the agent that asked. Cancel closes "
                             "this without starting anything."));
    EXPECT_EQ(JobReviewFollowUp(JobReviewFollowUp::Kind::startTests, QStringLiteral("Fix")).explanation(),
              QStringLiteral("After you confirm, Bramblet runs the tests of \u201cFix\u201d on the reviewed change. "
                             "Cancel closes this without starting anything."));

    // The pairs cover equal text outside ASCII, a difference in the last character only, a shorter
    // text that is a prefix, and a difference in case.
    EXPECT_TRUE(constantTimeEquals(QStringLiteral("ab\u00e9"), QStringLiteral("ab\u00e9")));
    EXPECT_FALSE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("abd")));
    EXPECT_FALSE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("ab")));
    EXPECT_FALSE(constantTimeEquals(QStringLiteral("abc"), QStringLiteral("ABC")));
    EXPECT_EQ(hmacSHA256Hex("key", "The quick brown fox jumps over the lazy dog"),
              QStringLiteral("f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));

    EXPECT_EQ(enumFromText<JobActor>(u"upgrade"), JobActor::upgrade);
    // Unknown text gives no value instead of falling back to some actor.
    EXPECT_EQ(enumFromText<JobActor>(u"robot"), std::nullopt);
}
