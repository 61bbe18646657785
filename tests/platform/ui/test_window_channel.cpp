// Numeric messages between windows of one user, addressed by caption.
#include "platform/ui/window_channel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(WindowChannel, DeliversOnlyTheAcceptedCodesToTheNamedWindow) {
    QTemporaryDir tmp;
    // Set before the first use of WindowChannel, so that any lookup of the runtime directory from
    // here on gets this temporary one.
    qputenv("XDG_RUNTIME_DIR", tmp.path().toUtf8());
    // The process id in the caption keeps test runs going on at the same time from addressing each
    // other's window.
    const QString nome =
        QStringLiteral("Servidor do Vexor Desk (teste %1)").arg(QCoreApplication::applicationPid());
    // Nobody listens under this caption yet, so sending has to report failure.
    EXPECT_FALSE(ui::WindowChannel::exists(nome));
    EXPECT_FALSE(ui::WindowChannel::send(nome, 1025));

    ui::WindowChannel canal(nome, {1025, 1028, 1029, 1030});
    ASSERT_TRUE(canal.isListening());
    // Connected before the first send, so no signal can be missed.
    QSignalSpy recebidos(&canal, &ui::WindowChannel::received);
    EXPECT_TRUE(ui::WindowChannel::exists(nome));
    EXPECT_TRUE(ui::WindowChannel::send(nome, 1029));
    EXPECT_TRUE(ui::WindowChannel::send(nome, 9999)); // sent, but not a message this window takes
    EXPECT_TRUE(ui::WindowChannel::send(nome, 1030));
    EXPECT_TRUE(QTest::qWaitFor([&] { return recebidos.count() >= 2; }, 5000));
    // 9999 was sent between the two accepted codes, so exactly two signals, 1029 then 1030, show
    // that it was dropped.
    ASSERT_EQ(recebidos.count(), 2);
    EXPECT_EQ(recebidos.at(0).at(0).toInt(), 1029);
    EXPECT_EQ(recebidos.at(1).at(0).toInt(), 1030);
    EXPECT_FALSE(ui::WindowChannel::exists(QStringLiteral("Monitor do Vexor HelpDesk (nenhum)")));
    // Only its owner may open the socket.
    EXPECT_EQ(QFile::permissions(ui::WindowChannel::socketPath(nome)) &
                  (QFileDevice::WriteOther | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
}
