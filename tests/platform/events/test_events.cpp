// The event transport on 127.0.0.1 with free ports: discovery, pairing (and what a party without
// the password can and cannot do), resources and subscriptions, sends and actions, threads, and
// the end of a link from either side.
#include "platform/events/Channel.h"
#include "platform/events/Manager.h"
#include "platform/events/Profile.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

using namespace events;

namespace {

// Runs managers and profiles against each other in one process, over real UDP and TCP sockets on
// the loopback address. A typical test starts a manager, lets a profile discover it and pair, then
// follows both through signal spies. Socket traffic moves only while the event loop turns, mostly
// inside waitFor, so results are awaited and not read straight after a call. RawPeer and
// ImpostorManager build the frames by hand, to play parties that the real classes would not.
const QHostAddress kLoopback(QHostAddress::LocalHost);

bool waitFor(const std::function<bool()>& condition) {
    // Returns as soon as the condition holds, so the ten seconds are spent only by a test that is
    // about to fail. The event loop keeps turning meanwhile, which both ends need because they
    // share this thread.
    return QTest::qWaitFor(condition, 10000);
}

std::unique_ptr<Manager> startManager(const QString& text, const QString& password) {
    auto manager = std::make_unique<Manager>();
    manager->setName(QStringLiteral("Relay"));
    manager->setText(text);
    manager->setPassword(password);
    manager->setProfileText(QStringLiteral("ManagerProfile"));
    Manager::Options options;
    options.bindAddress = kLoopback;
    // Port 0 lets the system pick free ports, so several managers can run side by side. The real
    // numbers are known only after start, through port() and discoveryPort().
    options.port = 0;
    options.discoveryPort = 0;
    QString error;
    // A failed start is recorded without stopping the test, and the manager is returned all the
    // same.
    EXPECT_TRUE(manager->start(options, &error)) << error.toStdString();
    return manager;
}

// Reads each manager's discovery port, so the managers must have been started. A manager listed
// twice is asked twice.
std::unique_ptr<Profile> makeProfile(const QList<const Manager*>& managers) {
    auto profile = std::make_unique<Profile>();
    profile->setText(QStringLiteral("Tester"));
    QList<DiscoveryTarget> targets;
    for (const Manager* manager : managers)
        targets << DiscoveryTarget{kLoopback, manager->discoveryPort()};
    profile->setDiscoveryTargets(targets);
    return profile;
}

QList<RemoteManager> discover(Profile& profile, int timeoutMs = 300) {
    // The spy exists before the request, so the signal cannot slip by. An empty result has two
    // meanings: no manager answered, or the signal did not come within waitFor's limit.
    QSignalSpy spy(&profile, &Profile::managersDiscovered);
    profile.discoverManagers(timeoutMs);
    if (!waitFor([&] { return spy.count() == 1; }))
        return {};
    return spy.at(0).at(0).value<QList<RemoteManager>>();
}

// Discovers the manager and pairs; true when both sides see the pairing.
bool pair(Profile& profile, Manager& manager, const QString& password) {
    // Exactly one manager must be found, so a profile whose targets lead to two of them cannot be
    // paired through this helper.
    const QList<RemoteManager> found = discover(profile);
    if (found.size() != 1)
        return false;
    // The spies are new on each call and count this pairing alone. The two ends emit separately,
    // so waiting for one would not show that the other is ready.
    QSignalSpy paired(&profile, &Profile::paired);
    QSignalSpy peers(&manager, &Manager::peerPaired);
    profile.pairManager(found.first(), password);
    return waitFor([&] { return paired.count() == 1 && peers.count() == 1; });
}

// Each link keeps its order: once this string arrives, everything the profile sent before it
// (subscriptions included) has been handled by the manager.
bool sync(Profile& profile, Manager& manager) {
    // The value is the profile's own identifier, so a string from another profile is not taken for
    // this one. Spies that a test has already placed on stringReceived count this string as well.
    QSignalSpy received(&manager, &Manager::stringReceived);
    profile.sendString(QStringLiteral("sync"), profile.identifier());
    return waitFor([&] {
        for (const QList<QVariant>& call : received) {
            if (call.at(2).toString() == profile.identifier())
                return true;
        }
        return false;
    });
}

// A hand-driven profile end, for what the Profile class never does.
struct RawPeer {
    // Declared before the channel because members are initialised in this order and the channel's
    // initialiser uses the socket.
    QTcpSocket* socket = new QTcpSocket;
    Channel channel{socket, Channel::Side::Profile};
    QList<QJsonObject> frames;
    bool closed = false;

    // The handlers are connected before the connection is opened, so the manager's challenge,
    // which comes unasked, is already recorded as frames[0].
    explicit RawPeer(quint16 port) {
        QObject::connect(&channel, &Channel::received, [this](const QJsonObject& m) { frames << m; });
        QObject::connect(&channel, &Channel::closed, [this](const QString&) { closed = true; });
        socket->connectToHost(kLoopback, port);
    }
    bool waitFrame(int n) {
        // A closed link ends the wait early, since no more frames can come. The size is then
        // tested again: closed with enough frames is still true, closed with too few is false.
        return waitFor([&] { return frames.size() >= n || closed; }) && frames.size() >= n;
    }
    // Answers the challenge as a profile with this identity, signing with `signer`'s key (by
    // default its own); returns the pairing's values.
    // The manager's "proven" frame is checked and left out of `frames`.
    PairingProofs answerChallenge(const QString& password, const Identity& identity,
                                  const Identity* signer = nullptr) {
        // Needs the challenge in frames[0], so waitFrame(1) must have succeeded first. The answer
        // has two parts: the hello goes out now, and the message with the password proof only
        // after the manager has proven itself.
        const PairingAnswer answer =
            events::answerChallenge(frames.at(0), password, identity, signer ? *signer : identity, "raw");
        channel.send(answer.hello);
        // Returns empty proofs if the link closes, another kind of frame comes or the signature
        // does not fit. The received frames stay in the list then, so a "refused" can still be
        // read from frames[1].
        if (!waitFrame(2) || frames[1]["t"].toString() != "proven" ||
            !managerSigned(frames[1], frames[0]["manager"].toString(), answer))
            return {};
        // With "proven" taken out, the manager's verdict lands in frames[1] whether or not that
        // step was reached.
        frames.removeAt(1);
        channel.send(answer.message);
        return answer.proofs;
    }
};

} // namespace

// An answer names the manager and says nothing that would let anyone test a guess of its text
// or password; it is never larger than its request.
TEST(EventsDiscovery, AnswersNameTheManagerRevealNothingOfTheSecretAndAreNoLargerThanTheRequest) {
    // The text and the password are the same word, so one search of the answer finds a leak of
    // either.
    auto manager = startManager(QStringLiteral("Group-Secret-7"), QStringLiteral("Group-Secret-7"));
    auto profile = makeProfile({manager.get()});

    const QList<RemoteManager> found = discover(*profile);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].identifier, manager->identifier());
    EXPECT_EQ(found[0].name, "Relay");
    EXPECT_EQ(found[0].connectionString(), QStringLiteral("127.0.0.1$%1").arg(manager->port()));

    // The raw answer, as anyone on the network would see it.
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(kLoopback, 0));
    const auto request = [&](int padding) {
        QJsonObject m{{"t", "discover"},
                      {"v", kProtocolVersion},
                      {"nonce", QString::fromLatin1(randomBytes(32).toBase64())}};
        // The filler makes the request larger than its answer; without it the manager stays
        // silent.
        if (padding)
            m["pad"] = QString(padding, u'.');
        return QJsonDocument(m).toJson(QJsonDocument::Compact);
    };
    const QByteArray padded = request(400);
    udp.writeDatagram(padded, kLoopback, manager->discoveryPort());
    ASSERT_TRUE(waitFor([&] { return udp.hasPendingDatagrams(); }));
    const QByteArray answer = udp.receiveDatagram().data();
    EXPECT_FALSE(answer.contains("Group-Secret-7"));
    EXPECT_TRUE(answer.contains(manager->identifier().toLatin1()));
    EXPECT_LE(answer.size(), padded.size());
    const QJsonObject fields = QJsonDocument::fromJson(answer).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The comparison is
    // exact: a field added to the answer fails here until someone has decided that it reveals
    // nothing.
    EXPECT_EQ(QStringList(fields.keys()), (QStringList{"id", "name", "port", "request", "t", "v"}));

    // A request smaller than the answer gets none; a padded one right after it does.
    udp.writeDatagram(request(0), kLoopback, manager->discoveryPort());
    udp.writeDatagram(padded, kLoopback, manager->discoveryPort());
    ASSERT_TRUE(waitFor([&] { return udp.hasPendingDatagrams(); }));
    EXPECT_EQ(udp.receiveDatagram().data().size(), answer.size());
    // Gives an answer to the small request time to turn up; it would be a second datagram beside
    // the one just read.
    QTest::qWait(100);
    EXPECT_FALSE(udp.hasPendingDatagrams());
}

// A source that asks again and again gets a few answers, not one per request; another source is
// still answered.
TEST(EventsDiscovery, AnswersAreRateLimitedPerSource) {
    auto manager = startManager(QStringLiteral("G"), QStringLiteral("G"));
    QUdpSocket flood; // another source address than the profile's
    // On Linux the whole loopback block is local, so a second address can be bound without any
    // set-up.
    ASSERT_TRUE(flood.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QByteArray request = QJsonDocument(QJsonObject{{"t", "discover"},
                                                   {"v", kProtocolVersion},
                                                   {"nonce", QString::fromLatin1(randomBytes(32).toBase64())},
                                                   {"pad", QString(400, u'.')}})
                             .toJson(QJsonDocument::Compact);
    // The event loop does not turn in this loop, so the manager finds the requests waiting
    // together and has little time to refill its allowance between them.
    for (int i = 0; i < 60; ++i)
        flood.writeDatagram(request, kLoopback, manager->discoveryPort());
    QTest::qWait(200); // the manager took them all
    // The profile asks after the flood has used up its allowance. A single allowance for all
    // sources would leave the profile without an answer here.
    auto profile = makeProfile({manager.get()});
    EXPECT_EQ(discover(*profile).size(), 1);
    int answers = 0;
    while (flood.hasPendingDatagrams()) {
        flood.receiveDatagram();
        ++answers;
    }
    // The lower bound matters too: a manager that answered nobody at this address would pass the
    // upper one.
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, kDiscoveryBurst + 2); // the burst, and what refilled while reading
}

// No other socket can bind the discovery port, with or without the reuse options.
TEST(EventsDiscovery, TheDiscoveryPortIsBoundExclusively) {
    auto manager = startManager(QStringLiteral("G"), QStringLiteral("G"));
    // Two addresses and three modes make six attempts. The wildcard address is tried because it
    // overlaps the loopback address, so it too must collide with the manager's socket.
    for (const QHostAddress& address : {kLoopback, QHostAddress(QHostAddress::AnyIPv4)}) {
        for (const QUdpSocket::BindMode mode : {QUdpSocket::BindMode(QUdpSocket::ShareAddress),
                                                QUdpSocket::BindMode(QUdpSocket::DefaultForPlatform),
                                                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint}) {
            QUdpSocket rival;
            EXPECT_FALSE(rival.bind(address, manager->discoveryPort(), mode))
                << address.toString().toStdString();
        }
    }
    // Not even with SO_REUSEPORT.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // A plain socket lets both options be set directly, and they count only when set before bind.
    // On Linux, sharing a UDP port also needs the option on the socket that already holds it, so
    // the bind fails as long as the manager does not set it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(manager->discoveryPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(EventsDiscovery, ListsEachManagerOnceAndIgnoresGarbage) {
    auto first = startManager(QStringLiteral("A"), QStringLiteral("A"));
    auto second = startManager(QStringLiteral("B"), QStringLiteral("B"));
    // The first manager is asked twice (as by broadcast and by its own address).
    auto profile = makeProfile({first.get(), second.get(), first.get()});

    QUdpSocket noise;
    // The garbage is sent ahead of the real requests, so the manager meets it first and must still
    // answer afterwards. One datagram is not JSON; the other is a discover request without a
    // version and with a nonce far shorter than 32 bytes.
    noise.writeDatagram("not json", kLoopback, first->discoveryPort());
    noise.writeDatagram(R"({"t":"discover","nonce":"c2hvcnQ="})", kLoopback, first->discoveryPort());

    const QList<RemoteManager> found = discover(*profile);
    // Three requests go out to two managers, so answers are merged by manager and not listed per
    // target.
    ASSERT_EQ(found.size(), 2);
    QStringList ids{found[0].identifier, found[1].identifier};
    // Answers may arrive in either order, so both lists are sorted before they are compared.
    ids.sort();
    QStringList expected{first->identifier(), second->identifier()};
    expected.sort();
    EXPECT_EQ(ids, expected);
}

TEST(EventsDiscovery, NoManagerGivesAnEmptyList) {
    auto profile = std::make_unique<Profile>();
    // Holding the port keeps any other program from answering on it.
    QUdpSocket silent; // bound, never answers
    ASSERT_TRUE(silent.bind(kLoopback, 0));
    profile->setDiscoveryTargets({DiscoveryTarget{kLoopback, silent.localPort()}});
    // The signal is watched here directly because discover() also returns an empty list when the
    // signal never comes, and this test has to tell the two apart.
    QSignalSpy spy(profile.get(), &Profile::managersDiscovered);
    profile->discoverManagers(100);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_TRUE(spy.at(0).at(0).value<QList<RemoteManager>>().isEmpty());
}

struct PairingCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QString managerPassword;
    QString profilePassword;
    // The expected outcome, from which each check on the profile and on the manager is derived.
    bool pairs;
};

class EventsPairing : public ::testing::TestWithParam<PairingCase> {};

TEST_P(EventsPairing, OnlyTheRightPasswordPairsAndOnlyPairedSendsArrive) {
    const PairingCase& c = GetParam();
    auto manager = startManager(QStringLiteral("G"), c.managerPassword);
    auto profile = makeProfile({manager.get()});
    QSignalSpy refused(manager.get(), &Manager::pairingRefused);
    QSignalSpy received(manager.get(), &Manager::stringReceived);
    QSignalSpy failed(profile.get(), &Profile::pairingFailed);
    QSignalSpy paired(profile.get(), &Profile::paired);

    const QList<RemoteManager> found = discover(*profile);
    ASSERT_EQ(found.size(), 1);
    profile->pairManager(found.first(), c.profilePassword);
    // Waits for either verdict, so a wrong outcome fails in the checks below and not by running
    // out of time.
    ASSERT_TRUE(waitFor([&] { return paired.count() + failed.count() == 1; }));

    EXPECT_EQ(profile->isPaired(), c.pairs);
    // The manager's state is read without another wait. This relies on the manager having settled
    // its side before the profile learns the verdict.
    EXPECT_EQ(manager->pairedPeers().size(), c.pairs ? 1 : 0);
    EXPECT_EQ(refused.count(), c.pairs ? 0 : 1);
    // The result of the send must match the pairing: an unpaired profile refuses the string
    // itself, and nothing reaches the manager.
    EXPECT_EQ(profile->sendString("HINT", "value"), c.pairs);
    if (c.pairs) {
        ASSERT_TRUE(waitFor([&] { return received.count() == 1; }));
        EXPECT_EQ(profile->remoteProfile().text, "ManagerProfile");
        EXPECT_EQ(profile->remoteProfile().identifier, manager->identifier());
        const PeerInfo info = manager->peerInfo(manager->pairedPeers().first());
        EXPECT_EQ(info.identifier, profile->identifier());
        EXPECT_EQ(info.text, "Tester");
    } else {
        EXPECT_EQ(received.count(), 0);
    }
}

// The cases show that passwords are compared exactly, with upper and lower case distinct, and that
// non-ASCII text is encoded alike on both ends.
INSTANTIATE_TEST_SUITE_P(Cases, EventsPairing,
                         ::testing::Values(PairingCase{"same_password", "TurmaX", "TurmaX", true},
                                           PairingCase{"other_password", "TurmaX", "TurmaY", false},
                                           PairingCase{"case_differs", "TurmaX", "turmax", false},
                                           PairingCase{"empty_answer", "TurmaX", "", false},
                                           PairingCase{"non_ascii", "Grupo-ação", "Grupo-ação", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EventsPairingRules, FramesBeforePairingEndTheConnection) {
    auto manager = startManager("G", "G");
    QSignalSpy refused(manager.get(), &Manager::pairingRefused);
    QSignalSpy received(manager.get(), &Manager::stringReceived);

    RawPeer sneaky(manager->port());
    ASSERT_TRUE(sneaky.waitFrame(1));
    EXPECT_EQ(sneaky.frames[0]["t"].toString(), "challenge");
    // A string frame where a hello is due. It is well formed, so only the state of the link speaks
    // against it.
    sneaky.channel.send({{"t", "string"}, {"hint", "NOVO"}, {"value", "x"}});
    EXPECT_TRUE(waitFor([&] { return sneaky.closed; }));

    // A frame larger than any handshake needs.
    RawPeer flooding(manager->port());
    ASSERT_TRUE(flooding.waitFrame(1));
    // The first four bytes announce a length, 1048576 if read big-endian, but only 1024 bytes
    // follow. The link must therefore end on the announced length, not wait for the rest. The size
    // 4 is given because the literal holds zero bytes, at which a plain conversion would stop.
    flooding.socket->write(QByteArray("\x00\x10\x00\x00", 4) + QByteArray(1024, 'x'));
    EXPECT_TRUE(waitFor([&] { return flooding.closed; }));

    // Two connections were closed but only one pairing is reported as refused.
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(received.count(), 0);
    EXPECT_TRUE(manager->pairedPeers().isEmpty());
}

// Something that answers like a manager, with an identity of its own, and signs the pairing as
// that identity (or not at all): it does not know the password.
struct ImpostorManager {
    QTcpServer server;
    // Holds one connection; a new one replaces the channel before it.
    std::unique_ptr<Channel> link;
    Identity identity = identityFromSeed(newIdentitySeed());
    bool signs = true;
    bool gotProof = false;
    QList<QString> kinds; // what the profile sent

    ImpostorManager() {
        server.listen(kLoopback, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            link = std::make_unique<Channel>(server.nextPendingConnection(), Channel::Side::Manager);
            // Nonce and exchange keys are made anew for each connection. The frame handler
            // captures them by value, since these locals are gone by the time a hello arrives.
            const QByteArray nonce = randomBytes(kNonceBytes);
            const ExchangeKeys keys = newExchangeKeys();
            QObject::connect(link.get(), &Channel::received, [this, nonce, keys](const QJsonObject& m) {
                kinds << m["t"].toString();
                if (m["t"].toString() == "hello") {
                    // Both sides build this from the same six values in the same order: the two
                    // nonces, the two identifiers and the two exchange keys, the manager's first
                    // in each pair. A change of order here alone would make an honest signature
                    // fail.
                    const QByteArray transcript =
                        pairingTranscript(nonce, QByteArray::fromBase64(m["nonce"].toString().toLatin1()),
                                          identity.identifier, m["profile"].toString(), keys.publicKey,
                                          QByteArray::fromBase64(m["kx"].toString().toLatin1()));
                    // The 'M' marks the statement as the manager's. The random alternative has the
                    // full 64 bytes of a signature, so it fails on its content and not on its
                    // length.
                    const QByteArray signature =
                        signs ? signIdentity(identity, identityStatement('M', transcript)) : randomBytes(64);
                    link->send({{"t", "proven"}, {"signature", QString::fromLatin1(signature.toBase64())}});
                } else if (m["t"].toString() == "pair") {
                    gotProof = !m["proof"].toString().isEmpty();
                    // Claims success with random bytes of the right size as proof, so the profile
                    // has to check the proof and not just the kind of frame.
                    link->send({{"t", "paired"}, {"proof", QString::fromLatin1(randomBytes(32).toBase64())}});
                }
            });
            link->send({{"t", "challenge"},
                        {"v", kProtocolVersion},
                        {"manager", identity.identifier},
                        {"nonce", QString::fromLatin1(nonce.toBase64())},
                        {"kx", QString::fromLatin1(keys.publicKey.toBase64())}});
        });
    }
    // Stands in for a discovery result. The identifier shown here may differ from the one in the
    // challenge, which is how the impostor claims to be someone else.
    RemoteManager target(const QString& shown = {}) const {
        RemoteManager manager;
        manager.identifier = shown.isEmpty() ? identity.identifier : shown;
        manager.address = kLoopback;
        manager.port = server.serverPort();
        return manager;
    }
};

TEST(EventsPairingRules, AProfileDropsAManagerThatCannotProveThePassword) {
    ImpostorManager impostor;
    Profile profile;
    QSignalSpy failed(&profile, &Profile::pairingFailed);
    // The impostor signs as itself, so the exchange runs to its end: the profile sends its proof,
    // gets random bytes back and must give up on those.
    profile.pairManager(impostor.target(), "secret");
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
    EXPECT_TRUE(impostor.gotProof); // no trusted identity: any manager that signs is tried
    EXPECT_FALSE(profile.isPaired());
    EXPECT_FALSE(profile.sendString("HINT", "value"));
}

// Nothing keyed by the password goes to a manager before it proved the identity the profile
// expects: one that cannot sign, one that shows another's identifier, one that is not the trusted
// one. Each gets the profile's hello at most, and so nothing to test guesses against.
TEST(EventsPairingRules, NoPasswordProofGoesToAManagerThatDidNotProveItsIdentity) {
    const Identity trusted = identityFromSeed(newIdentitySeed());
    struct Case {
        const char* name;
        bool signs;
        bool showsTrusted; // the answer names the trusted identifier
        bool profileTrusts;
        const char* reason;
    };
    // Each case fails at a different check, as its reason shows. The first sends a random
    // signature. The second is announced under the trusted identifier, but its challenge carries
    // its own. The third uses its own identifier throughout, which is not the one the profile
    // trusts.
    const Case cases[] = {
        {"does_not_sign", false, false, false, "the manager could not prove its identity"},
        {"shows_the_trusted_identifier", true, true, true, "unexpected challenge"},
        {"not_the_trusted_one", true, false, true, "the manager is not the trusted one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImpostorManager impostor;
        impostor.signs = c.signs;
        Profile profile;
        if (c.profileTrusts)
            profile.setTrustedManager(trusted.identifier);
        QSignalSpy failed(&profile, &Profile::pairingFailed);
        profile.pairManager(impostor.target(c.showsTrusted ? trusted.identifier : QString()), "secret");
        ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
        EXPECT_EQ(failed.at(0).at(0).toString(), c.reason);
        EXPECT_FALSE(impostor.gotProof);
        // Checked besides gotProof, which stays false for a "pair" frame with an empty proof.
        EXPECT_FALSE(impostor.kinds.contains("pair"));
    }
}

struct TamperCase {
    const char* name;
    int mutation; // 0: tag flipped, 1: a valid frame sent twice, 2: no tag at all
};

class EventsTamper : public ::testing::TestWithParam<TamperCase> {};

TEST_P(EventsTamper, KeyedFramesThatDoNotVerifyEndTheLink) {
    auto manager = startManager("G", "G");
    QSignalSpy received(manager.get(), &Manager::stringReceived);
    QSignalSpy unpaired(manager.get(), &Manager::peerUnpaired);
    RawPeer peer(manager->port());
    ASSERT_TRUE(peer.waitFrame(1));
    const PairingProofs proofs = peer.answerChallenge("G", identityFromSeed(newIdentitySeed()));
    ASSERT_TRUE(peer.waitFrame(2));
    ASSERT_EQ(peer.frames[1]["t"].toString(), "paired");
    // From here the link carries keyed frames. The key comes from the pairing just made, so a test
    // cannot encode its frames before that.
    peer.channel.setSessionKey(proofs.sessionKey);

    const QJsonObject message{{"t", "string"}, {"hint", "H"}, {"value", "first"}};
    // Encoded as the profile side's first keyed frame, hence the 0, and written straight to the
    // socket past channel.send, so that the bytes can be altered or repeated.
    QByteArray frame = encodeFrame(message, proofs.sessionKey, Channel::Side::Profile, 0);
    switch (GetParam().mutation) {
    case 0:
        // The tag closes the frame, so changing its last byte leaves the length and the message as
        // they were.
        frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 1);
        peer.socket->write(frame);
        break;
    case 1:
        // Both copies carry number 0. The first is in order and accepted; the second comes where
        // the next number is due.
        peer.socket->write(frame + frame);
        break;
    case 2:
        peer.socket->write(encodeFrame(message, QByteArray(), Channel::Side::Profile, 0));
        break;
    }
    ASSERT_TRUE(waitFor([&] { return unpaired.count() == 1; }));
    // The string of the first, valid copy has been delivered before the second one ends the link.
    // In the other two cases nothing gets through.
    EXPECT_EQ(received.count(), GetParam().mutation == 1 ? 1 : 0);
    EXPECT_TRUE(manager->pairedPeers().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EventsTamper,
                         ::testing::Values(TamperCase{"tag_flipped", 0}, TamperCase{"replayed", 1},
                                           TamperCase{"untagged", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two copies of one profile (one identity) are two links: the second pairing leaves the first,
// and a resource owned by the identity reaches both.
TEST(EventsPairingRules, TwoCopiesOfOneProfileAreTwoLinks) {
    auto manager = startManager("G", "G");
    QSignalSpy dropped(manager.get(), &Manager::peerDropped);
    const QByteArray seed = newIdentitySeed();
    auto first = makeProfile({manager.get()});
    auto second = makeProfile({manager.get()});
    ASSERT_TRUE(first->setIdentitySeed(seed));
    ASSERT_TRUE(second->setIdentitySeed(seed));
    for (Profile* copy : {first.get(), second.get()}) {
        // Subscribing before there is a link is allowed: the profile passes the subscription on
        // once it is paired, and sync then waits until the manager has handled it.
        copy->subscribe("Owned");
        ASSERT_TRUE(pair(*copy, *manager, "G"));
        ASSERT_TRUE(sync(*copy, *manager));
    }
    EXPECT_EQ(manager->pairedPeers().size(), 2);
    // Read after the second pairing and its sync, when a manager that replaced the older link
    // would already have dropped it.
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_TRUE(first->isPaired());

    // The resource first belongs to one link. Setting the owner by identity widens that to each
    // link with this identifier, which both copies share through their common seed.
    ASSERT_TRUE(manager->addResource("Owned", manager->pairedPeers().value(0)));
    manager->setResourceOwnerIdentity("Owned", first->identifier());
    QSignalSpy toFirst(first.get(), &Profile::resourceReceived);
    QSignalSpy toSecond(second.get(), &Profile::resourceReceived);
    manager->setResourceValue("Owned", "v");
    ASSERT_TRUE(waitFor([&] { return toFirst.count() == 1 && toSecond.count() == 1; }));
}

// The password alone does not make a party the profile whose identifier it shows: without that
// profile's key it is refused, and the live link stays.
TEST(EventsPairingRules, AnotherPartyCannotPairUnderAProfilesIdentifier) {
    auto manager = startManager("G", "G");
    QSignalSpy refused(manager.get(), &Manager::pairingRefused);
    auto victim = makeProfile({manager.get()});
    ASSERT_TRUE(pair(*victim, *manager, "G"));
    // Kept to show later that the same link is still there, and not a new one under the same
    // identifier.
    const PeerId live = manager->pairedPeers().value(0);

    // Only the identifier is filled in, as anyone who had seen it could do. There is no secret key
    // in it, so signing with it cannot give a valid signature.
    Identity claimed;
    claimed.identifier = victim->identifier();
    const Identity own = identityFromSeed(newIdentitySeed());
    // The cast gives both list elements one type, which the deduction of the list needs.
    for (const Identity* signer : {&own, static_cast<const Identity*>(&claimed)}) { // another key; none
        RawPeer impostor(manager->port());
        ASSERT_TRUE(impostor.waitFrame(1));
        // The returned proofs are ignored; the verdict is read from the frames.
        impostor.answerChallenge("G", claimed, signer);
        ASSERT_TRUE(waitFor([&] { return impostor.closed; }));
        ASSERT_GE(impostor.frames.size(), 2);
        EXPECT_EQ(impostor.frames[1]["t"].toString(), "refused");
    }
    ASSERT_EQ(refused.count(), 2);
    EXPECT_EQ(refused.at(0).at(1).toString(), "identity not proven");
    // Compares the link's id and not just the number of peers, so an impostor that took the
    // victim's place would be noticed.
    EXPECT_EQ(manager->pairedPeers(), QList<PeerId>{live});
    EXPECT_TRUE(victim->isPaired());

    // The identity a program keeps: the same seed gives the same identifier; a bad seed changes
    // nothing.
    const QByteArray seed = newIdentitySeed();
    Profile first, second;
    ASSERT_TRUE(first.setIdentitySeed(seed));
    ASSERT_TRUE(second.setIdentitySeed(seed));
    EXPECT_EQ(first.identifier(), second.identifier());
    EXPECT_NE(first.identifier(), victim->identifier());
    EXPECT_FALSE(first.setIdentitySeed(QByteArray(5, 'x')));
    EXPECT_EQ(first.identifier(), second.identifier());
}

TEST(EventsResources, ValuesReachSubscribersTheirOwnersOnlyAndEveryTimeTheyAreSet) {
    auto manager = startManager("G", "G");
    auto a = makeProfile({manager.get()});
    auto b = makeProfile({manager.get()});
    QSignalSpy valuesA(a.get(), &Profile::resourceReceived);
    QSignalSpy valuesB(b.get(), &Profile::resourceReceived);
    a->subscribe("Public");
    a->subscribe("OwnedByA");
    ASSERT_TRUE(pair(*a, *manager, "G"));
    b->subscribe("Public");
    b->subscribe("OwnedByA"); // subscribing does not give access to someone else's resource
    ASSERT_TRUE(pair(*b, *manager, "G"));
    ASSERT_TRUE(sync(*a, *manager));
    ASSERT_TRUE(sync(*b, *manager));
    // A was paired first, and the manager's list is taken to keep that order. If it did not, B
    // would own the resource and the counts below would not fit.
    const PeerId peerA = manager->pairedPeers().value(0);

    // The profiles subscribed before this resource existed, so the manager must keep subscriptions
    // to names it does not know yet. Adding the name a second time is refused.
    ASSERT_TRUE(manager->addResource("Public"));
    EXPECT_FALSE(manager->addResource("Public"));
    ASSERT_TRUE(manager->addResource("OwnedByA", peerA));
    manager->setResourceValue("Public", "p1");
    manager->setResourceValue("OwnedByA", "a1");
    // The same value again. It must be sent although nothing changed, so A receives four values
    // (p1, a1, a1, p2) and B only the two public ones.
    manager->setResourceValue("OwnedByA", "a1");
    manager->setResourceValue("Public", "p2");
    ASSERT_TRUE(waitFor([&] { return valuesA.count() == 4 && valuesB.count() == 2; }));

    const auto pairs = [](const QSignalSpy& spy) {
        QStringList list;
        for (const QList<QVariant>& call : spy)
            list << call.at(0).toString() + "=" + call.at(1).toString();
        return list;
    };
    // The exact order is compared, across both resources: a profile sees the values in the order
    // in which the manager set them.
    EXPECT_EQ(pairs(valuesA), QStringList({"Public=p1", "OwnedByA=a1", "OwnedByA=a1", "Public=p2"}));
    EXPECT_EQ(pairs(valuesB), QStringList({"Public=p1", "Public=p2"}));
    EXPECT_EQ(manager->resourceNames(), QStringList({"Public", "OwnedByA"}));
    EXPECT_EQ(manager->resourceValue("OwnedByA"), "a1");

    // A new subscriber gets no old value, only later ones; a subscription that ends stops them.
    auto c = makeProfile({manager.get()});
    QSignalSpy valuesC(c.get(), &Profile::resourceReceived);
    ASSERT_TRUE(pair(*c, *manager, "G"));
    c->subscribe("Public");
    b->unsubscribe("Public");
    // Without these two waits the new value could be set before the manager has handled the
    // subscription of C or the end of B's.
    ASSERT_TRUE(sync(*b, *manager));
    ASSERT_TRUE(sync(*c, *manager));
    manager->setResourceValue("Public", "p3");
    ASSERT_TRUE(waitFor([&] { return valuesA.count() == 5 && valuesC.count() == 1; }));
    EXPECT_EQ(valuesC.at(0).at(1).toString(), "p3");
    // Still p1 and p2. It is read after A and C have received p3.
    EXPECT_EQ(valuesB.count(), 2);
}

TEST(EventsSends, StringsArriveInOrderWithTheirHintAndSenderAndOnlyKnownActionsRun) {
    auto manager = startManager("G", "G");
    manager->addAction("acKnown");
    auto profile = makeProfile({manager.get()});
    ASSERT_TRUE(pair(*profile, *manager, "G"));
    const PeerId peer = manager->pairedPeers().value(0);
    QSignalSpy received(manager.get(), &Manager::stringReceived);
    QSignalSpy actions(manager.get(), &Manager::actionRequested);

    QStringList sent;
    // Quotes, backslashes, line ends, a control character and non-ASCII letters all need care in
    // JSON or UTF-8. The number in front makes a swap of two strings visible.
    for (int i = 0; i < 200; ++i)
        sent << QStringLiteral("%1 \"aspas\" § \\ \r\n\t\x01 ção ").arg(i);
    // The extremes, a null string and one of 100000 characters, bring the total to 202. The null
    // string arrives as an empty one, which Qt compares as equal.
    sent << QString() << QString(100000, QChar(u'x'));
    for (const QString& value : sent)
        ASSERT_TRUE(profile->sendString(QStringLiteral("HINT"), value));
    // True means that the request was sent, not that the action exists. The unknown one goes
    // first, so on an ordered link the manager has already passed it over when the known one
    // arrives.
    EXPECT_TRUE(profile->runRemoteAction("acUnknown"));
    EXPECT_TRUE(profile->runRemoteAction("acKnown"));

    ASSERT_TRUE(waitFor([&] { return received.count() == sent.size() && actions.count() == 1; }));
    for (int i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received.at(i).at(0).value<PeerId>(), peer);
        EXPECT_EQ(received.at(i).at(1).toString(), "HINT");
        EXPECT_EQ(received.at(i).at(2).toString(), sent[i]) << i;
    }
    EXPECT_EQ(actions.at(0).at(1).toString(), "acKnown");
}

// Frames are bounded: a profile does not send a string larger than the manager accepts (the link
// stays), and a keyed frame larger than that ends the link before it is read.
TEST(EventsSends, FramesLargerThanAMessageNeedsAreRefused) {
    auto manager = startManager("G", "G");
    QSignalSpy received(manager.get(), &Manager::stringReceived);
    QSignalSpy dropped(manager.get(), &Manager::peerDropped);
    auto profile = makeProfile({manager.get()});
    ASSERT_TRUE(pair(*profile, *manager, "G"));
    // The value alone fills the limit, and the hint and the JSON around it push the frame over.
    // The next line leaves 1024 bytes for them and is accepted.
    EXPECT_FALSE(profile->sendString("H", QString(kMaxProfileFrame, 'x')));
    EXPECT_TRUE(profile->sendString("H", QString(kMaxProfileFrame - 1024, 'x')));
    ASSERT_TRUE(sync(*profile, *manager));
    // The large string and the one from sync.
    EXPECT_EQ(received.count(), 2);
    EXPECT_TRUE(profile->isPaired());

    RawPeer peer(manager->port());
    ASSERT_TRUE(peer.waitFrame(1));
    // The manager grants its larger limit only to paired peers, so the raw peer has to pair
    // properly before it can test that limit.
    const PairingProofs proofs = peer.answerChallenge("G", identityFromSeed(newIdentitySeed()));
    ASSERT_TRUE(peer.waitFrame(2));
    peer.channel.setSessionKey(proofs.sessionKey); // may send up to kMaxFrame
    // The send succeeds on this side, so the refusal that follows is the manager's own and does
    // not depend on a well-behaved sender.
    ASSERT_TRUE(
        peer.channel.send({{"t", "string"}, {"hint", "H"}, {"value", QString(kMaxProfileFrame, 'x')}}));
    ASSERT_TRUE(waitFor([&] { return peer.closed; }));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(1).toString(), "frame too large");
    EXPECT_EQ(received.count(), 2);
}

// Two links with a backlog each are served in turns: the frames of one do not wait for the whole
// backlog of the other.
TEST(EventsSends, ABusyLinkDoesNotHoldTheOthers) {
    auto manager = startManager("G", "G");
    auto a = makeProfile({manager.get()});
    auto b = makeProfile({manager.get()});
    ASSERT_TRUE(pair(*a, *manager, "G"));
    ASSERT_TRUE(pair(*b, *manager, "G"));
    QStringList order;
    QObject::connect(manager.get(), &Manager::stringReceived,
                     [&](PeerId, const QString& hint, const QString&) { order << hint; });
    // Far more frames than one turn takes. Both loops run without the event loop, so both backlogs
    // stand ready before the manager reads its next frame.
    constexpr int kEach = 3000;
    for (int i = 0; i < kEach; ++i)
        a->sendString("A", QString::number(i));
    for (int i = 0; i < kEach; ++i)
        b->sendString("B", QString::number(i));
    ASSERT_TRUE(waitFor([&] { return order.size() == 2 * kEach; }));
    // The index equals the number of A's frames handled before the first of B. Served one link
    // after the other, it would be 3000. Ten turns are allowed because A's data may well arrive a
    // little earlier.
    const int firstB = int(order.indexOf("B"));
    EXPECT_LT(firstB, 10 * kFramesPerTurn) << "B waited for " << firstB << " frames of A";
}

TEST(EventsSends, OtherThreadsQueueToTheSocketThreadInOrder) {
    auto manager = startManager("G", "G");
    auto profile = makeProfile({manager.get()});
    ASSERT_TRUE(pair(*profile, *manager, "G"));
    QSignalSpy received(manager.get(), &Manager::stringReceived);

    std::atomic<int> accepted{0};
    std::thread worker([&] {
        // Counts the sends accepted from the other thread. Acceptance means queued and not
        // delivered, since the socket belongs to the main thread.
        for (int i = 0; i < 100; ++i)
            accepted += profile->sendString("T", QString::number(i)) ? 1 : 0;
    });
    // Sets a resource that was never added, from a third thread and at the same time; it has to be
    // ignored without disturbing the sends.
    std::thread publisher([&] { manager->setResourceValue("none", "ignored"); });
    // Joining blocks the main thread, and the event loop with it. The calls in the workers must
    // therefore return without waiting for the socket thread, or the test would hang here. The
    // frames are handled in the waitFor below.
    worker.join();
    publisher.join();
    EXPECT_EQ(accepted.load(), 100);
    ASSERT_TRUE(waitFor([&] { return received.count() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(received.at(i).at(2).toString(), QString::number(i));
}

TEST(EventsShutdown, EitherSideEndingTheLinkIsSeenByTheOther) {
    auto manager = startManager("G", "G");
    auto leaving = makeProfile({manager.get()});
    auto staying = makeProfile({manager.get()});
    ASSERT_TRUE(pair(*leaving, *manager, "G"));
    ASSERT_TRUE(pair(*staying, *manager, "G"));
    QSignalSpy peerGone(manager.get(), &Manager::peerUnpaired);
    QSignalSpy leavingShutdown(leaving.get(), &Profile::managerShutdown);
    QSignalSpy leavingUnpaired(leaving.get(), &Profile::unpaired);

    leaving->unpair();
    EXPECT_FALSE(leaving->isPaired());
    // Counted without a wait: unpair reports the end before it returns.
    EXPECT_EQ(leavingUnpaired.count(), 1);
    ASSERT_TRUE(waitFor([&] { return peerGone.count() == 1; }));
    // managerShutdown is reserved for an end that comes from the manager. It is checked after the
    // manager has noticed the departure, so there was time for a wrong signal to show.
    EXPECT_EQ(leavingShutdown.count(), 0);
    EXPECT_EQ(manager->pairedPeers().size(), 1);

    QSignalSpy shutdown(staying.get(), &Profile::managerShutdown);
    QSignalSpy unpaired(staying.get(), &Profile::unpaired);
    manager->stop();
    // When the manager ends the link, the profile reports both signals: the cause and the loss of
    // the pairing.
    ASSERT_TRUE(waitFor([&] { return shutdown.count() == 1 && unpaired.count() == 1; }));
    EXPECT_FALSE(staying->isPaired());
    EXPECT_FALSE(staying->sendString("HINT", "late"));

    // A manager that vanishes without a word (its process killed) is seen the same way.
    auto again = startManager("G", "G");
    auto profile = makeProfile({again.get()});
    ASSERT_TRUE(pair(*profile, *again, "G"));
    QSignalSpy lost(profile.get(), &Profile::managerShutdown);
    // Keeps the manager object from emitting anything while its connections are torn down, as a
    // killed process could report nothing either.
    again->blockSignals(true);
    // The search covers the manager's whole object tree, so it finds the sockets only while they
    // are parented somewhere below it. Calling abort closes at once and discards unsent data, so
    // no farewell frame goes out and the profile has to conclude the end from the lost connection.
    for (QTcpSocket* socket : again->findChildren<QTcpSocket*>())
        socket->abort();
    ASSERT_TRUE(waitFor([&] { return lost.count() == 1; }));
}
