// A janela de computador e porta do servidor.
#include "common/untConfigInicial.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

// Opens the dialog once per button, checks its fixed captions and leaves it through a click queued
// before the modal loop starts. Ok must end with Accepted and Cancelar with Rejected, and in both
// cases the untouched fields still hold LOCALHOST and 8080.
TEST(ConfigInicial, ConfirmadaSemMudancasDaLOCALHOSTE8080) {
    struct Caso {
        const char* nome;
        bool ok;
        int resultado;
    };
    for (const Caso& c : {Caso{"Ok", true, QDialog::Accepted}, Caso{"Cancelar", false, QDialog::Rejected}}) {
        SCOPED_TRACE(c.nome);
        TfrmConfigInicial frm;
        EXPECT_EQ(frm.windowTitle(), QStringLiteral("Configuração Inicial"));
        EXPECT_EQ(frm.lbTitulo->text(), QStringLiteral("Configurações Iniciais do Vexor Help Desk"));
        EXPECT_EQ(frm.grpConexao->title(), QStringLiteral("Conexão ao Servidor"));
        EXPECT_EQ(frm.lbServidor->text(), QStringLiteral("Computador onde está o Servidor"));
        EXPECT_EQ(frm.lbPorta->text(), QStringLiteral("Porta"));
        EXPECT_EQ(frm.btnOk->text(), QStringLiteral("&Ok"));
        EXPECT_EQ(frm.btnCancelar->text(), QStringLiteral("Cancelar"));
        QPushButton* botao = c.ok ? frm.btnOk : frm.btnCancelar;
        // exec blocks, so the click is queued first; the zero timer fires once the dialog's own
        // event loop runs.
        QTimer::singleShot(0, botao, &QPushButton::click);
        EXPECT_EQ(frm.exec(), c.resultado);
        EXPECT_EQ(frm.edtServidor->text(), QStringLiteral("LOCALHOST"));
        EXPECT_EQ(frm.edtPorta->value(), 8080);
    }
}
