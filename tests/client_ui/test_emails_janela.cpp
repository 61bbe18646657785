// The e-mail view's window offscreen over the real server: the folder bar shows the counts, a
// folder click lists its rows, the focused row fills the reading pane (body and attachments) and
// is marked read after its timer, the ribbon's buttons follow the button table, F5 refreshes,
// and a moved column is kept in cfg_treelist.ini for the next window.
#include "client/cliente_teste.h"

#include "client/email/untEmails.h"
#include "client/email/untEmails_Pastas.h"
#include "client/untFaixaAnexos.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "platform/widgets/FolderBar.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QTreeWidget>

namespace {

class JanelaEmailsTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        IniciaServidor();
        arquivos = raiz.filePath(QStringLiteral("Arquivos"));
        DefineProvedorLocalizacaoArquivos([this] { return arquivos; });
        TSQLCaixas c;
        c.Nome = QStringLiteral("Suporte");
        c.Grupo = QStringLiteral("Atendimento");
        caixa = admin->add(c, true, false);
        TSQLTickets t;
        t.Tipo = ttEmail;
        t.ID_Caixa = int(caixa);
        t.Protocolo = QStringLiteral("{26A.1}");
        const qint64 ticket = admin->add(t, true, false);
        for (int n = 0; n < 3; ++n) {
            TSQLTicketsItem i;
            i.ID_Ticket = int(ticket);
            i.ID_Caixa = int(caixa);
            i.ID_Atendente = 1;
            i.Localizacao = tilEntrada;
            i.Assunto = QStringLiteral("Impressora parada %1").arg(n + 1);
            i.Cliente = QStringLiteral("João da Silva <joao@cliente.test>");
            i.Tamanho = 2048 * (n + 1);
            i.Enviado_EM = orm::toDayCount(QDateTime(QDate(2026, 12, 16), QTime(9, 30 + n)));
            i.Anexos = n == 0 ? QStringLiteral("foto.png\r\n../fora.txt") : QString();
            i.SetProtocolo(QStringLiteral("{26A.1}"));
            i.SetPath_Ano(QStringLiteral("2026"));
            i.SetPath_Mes(QStringLiteral("Dezembro"));
            i.ID = admin->add(i, true, false);
            ids << i.ID;
            const QString pasta = MontaDestino(i);
            StringToFile(
                pasta + QStringLiteral("email.txt"),
                QStringLiteral("Bom dia,\n\na impressora do andar %1 parou de imprimir.\n\nJoão").arg(n + 1));
            if (n == 0)
                StringToFile(pasta + QStringLiteral("foto.png"), QStringLiteral("png"));
        }
        agente = NovoAgente(QStringLiteral("PC1"));
        agente->sessao.UsuarioAtivo = std::make_unique<TSQLUsuarios>();
        agente->sessao.UsuarioAtivo->ID = 1;
        agente->sessao.UsuarioAtivo->Administrador = true;
    }
    void TearDown() override {
        DefineProvedorLocalizacaoArquivos({});
        ClienteTeste::TearDown();
    }

    QString arquivos;
    qint64 caixa = 0;
    QList<qint64> ids;
    std::unique_ptr<Agente> agente;
};

} // namespace

TEST_F(JanelaEmailsTeste, AFolderListsItsRowsAndTheFocusedRowFillsThePaneAndIsMarkedRead) {
    auto janela = std::make_unique<TfrmEmails>(agente->sessao);
    janela->resize(1280, 720);
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->Visao().Trabalhos().Espera());
    TVisaoEmails& v = janela->Visao();
    const int propria = v.Arvore().PegaIndexPeloIDCaixa(int(caixa));
    EXPECT_EQ(janela->NavBarPastas->linkCaption(propria), QStringLiteral("Suporte (3/3)"));
    // No folder yet: only refresh and new mail.
    EXPECT_FALSE(janela->Acao(QStringLiteral("btnResponder"))->isEnabled());
    EXPECT_TRUE(janela->Acao(QStringLiteral("btnAtualizar"))->isEnabled());

    Q_EMIT janela->NavBarPastas->linkClicked(propria);
    EXPECT_TRUE(janela->Visao().Trabalhos().Ocupado()); // the list comes by signal
    ASSERT_TRUE(janela->Visao().Trabalhos().Espera());
    ASSERT_EQ(janela->Grid->model()->rowCount(), 3);
    janela->FocaLinha(0);
    EXPECT_EQ(janela->pnl2->lbAssunto->text(), QStringLiteral("Impressora parada 1"));
    EXPECT_TRUE(janela->pnl2->mmoEmail->toPlainText().contains(QStringLiteral("andar 1 parou")));
    EXPECT_TRUE(janela->Acao(QStringLiteral("btnResponder"))->isEnabled());
    EXPECT_TRUE(janela->Acao(QStringLiteral("btnFecharCaso"))->isEnabled());
    // The attachment strip: the plain file as a link, the other line unavailable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->pnl2->pnlAnexos->isVisible(); }, 3000));
    QStringList textos;
    for (QLabel* l : janela->pnl2->pnlAnexos->findChildren<QLabel*>())
        textos << l->text();
    EXPECT_EQ(textos.filter(QStringLiteral("foto.png")).size(), 1) << textos.join(u'|').toStdString();
    EXPECT_EQ(textos.filter(QStringLiteral("../fora.txt (indisponível)")).size(), 1)
        << textos.join(u'|').toStdString();
    // After a second the row is read: the counters follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.Modelo().Linha(0).Lido; }, 5000));
    EXPECT_EQ(janela->NavBarPastas->linkCaption(propria), QStringLiteral("Suporte (2/3)"));
    TSQLTicketsItem item;
    ASSERT_TRUE(admin->retrieve(item, ids[0]));
    EXPECT_EQ(item.LidoPor, QStringLiteral(".1."));
    // The folder shown again empties the pane; the same row focused again fills it.
    Q_EMIT janela->NavBarPastas->linkClicked(propria);
    janela->FocaLinha(0);
    EXPECT_EQ(janela->pnl2->lbAssunto->text(), QStringLiteral("Impressora parada 1"));
    EXPECT_TRUE(janela->pnl2->mmoEmail->toPlainText().contains(QStringLiteral("andar 1 parou")));
    const QString foto = qEnvironmentVariable("VD_EMAILS_SHOT");
    if (!foto.isEmpty())
        janela->grab().save(foto);

    // F5 reaches the refresh through the same action; another item arrived meanwhile.
    item.ID = 0;
    item.LidoPor.clear();
    item.Assunto = QStringLiteral("Outro assunto");
    ASSERT_GT(admin->add(item, true, false), 0);
    janela->Grid->setFocus();
    QTest::keyClick(janela->Grid, Qt::Key_F5);
    ASSERT_TRUE(janela->Visao().Trabalhos().Espera());
    EXPECT_EQ(janela->Grid->model()->rowCount(), 4);
    EXPECT_EQ(janela->NavBarPastas->linkCaption(propria), QStringLiteral("Suporte (3/4)"));
    // Ctrl+R is gated by the same table: with two rows selected it does not fire.
    int respostas = 0;
    QObject::connect(janela->Acao(QStringLiteral("btnResponder")), &QAction::triggered, [&] { ++respostas; });
    janela->Grid->selectAll();
    QTest::keyClick(janela->Grid, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(respostas, 0);
    janela->FocaLinha(1);
    QTest::keyClick(janela->Grid, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(respostas, 1);

    // A moved column is kept for the next window.
    QHeaderView* h = janela->Grid->header();
    h->moveSection(h->visualIndex(TModeloEmails::Grid_Assunto), 0);
    janela.reset();
    TfrmEmails outra(agente->sessao);
    EXPECT_EQ(outra.Grid->header()->visualIndex(TModeloEmails::Grid_Assunto), 0);
    EXPECT_TRUE(QFile::exists(PathAppData() + QStringLiteral("cfg_treelist.ini")));
}
