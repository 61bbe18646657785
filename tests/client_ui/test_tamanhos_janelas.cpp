// Texts that fit at 1366x768 (the smallest desktop the programs are used on), in the programs' own
// look: the "Seleção" menu buttons show their whole caption clear of the menu arrow, also in a tight
// row; the folder bar of the e-mail screen opens wide enough for its mailbox names; the lookup's
// other columns fit their values ("Administrador" was cut to "Administra..."); dialogs end with
// their last row (the thin strip seen under every resizable dialog on the desktop is the window
// manager's resize handle, outside the window).
// VD_TAMANHOS_SHOTS=<folder> saves each window's picture.
#include "client/cliente_teste.h"

#include "client/cases/untCaixas_AlteracaoEmLote.h"
#include "client/cases/untClientes_Mesclar.h"
#include "client/cases/untGruposAcesso.h"
#include "client/cases/untResumos.h"
#include "client/cases/untTickets.h"
#include "client/email/untEmails.h"
#include "client/email/untEmails_Pastas.h"
#include "client/email/untGerenciadorDicionario.h"
#include "client/untPesquisa.h"
#include "client/untPesquisaAvancada.h"
#include "model/dbCaixas.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/widgets/MenuButton.h"
#include "platform/widgets/Skins.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The area a maximised screen gets at 1366x768 (title bar and status bar taken off).
constexpr int kLargura = 1366;
constexpr int kAltura = 700;

class TamanhosJanelasTeste : public ClienteTeste {
protected:
    void SetUp() override {
        ClienteTeste::SetUp();
        // The client's look (style sheet paddings count in every size).
        ASSERT_TRUE(widgets::applySkin(QStringLiteral("Office2013White")));
        IniciaServidor();
        ConfirmaTudo();
        agente = NovoAdministrador();
    }
    void TearDown() override {
        widgets::applyStandardLook();
        ClienteTeste::TearDown();
    }
    static void Foto(QWidget* janela, const QString& nome) {
        const QString pasta = qEnvironmentVariable("VD_TAMANHOS_SHOTS");
        if (!pasta.isEmpty())
            janela->grab().save(QDir(pasta).filePath(nome + QStringLiteral(".png")));
    }
    std::unique_ptr<Agente> agente;
};

// The caption is centred and the arrow drawn in the right corner: the text clears the arrow when the
// button is wider than the text by the arrow's room on both sides.
void EsperaTextoInteiro(QToolButton* b) {
    ASSERT_NE(b, nullptr);
    QStyleOptionToolButton opcao;
    opcao.initFrom(b);
    opcao.features = QStyleOptionToolButton::HasMenu;
    const int seta = b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opcao, b);
    const int texto = b->fontMetrics().horizontalAdvance(b->text());
    EXPECT_GE(b->width(), texto + 2 * seta)
        << b->objectName().toStdString() << " " << b->text().toStdString();
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
}

} // namespace

TEST_F(TamanhosJanelasTeste, TheSelecaoButtonsShowTheirWholeCaption) {
    {
        TfrmGruposAcesso janela(agente->sessao);
        janela.resize(kLargura, kAltura);
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        ASSERT_TRUE(janela.Logica().Trabalhos().Espera());
        // The button is on the "Acesso às Telas" tab: that tab on screen.
        for (QWidget* w = janela.btnSelecao; w; w = w->parentWidget())
            if (auto* abas = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget()
                                                                         : nullptr))
                abas->setCurrentWidget(w);
        ASSERT_TRUE(QTest::qWaitFor([&] { return janela.btnSelecao->isVisible(); }));
        Foto(&janela, QStringLiteral("grupos"));
        EXPECT_EQ(janela.btnSelecao->text(), QStringLiteral("Seleção"));
        EsperaTextoInteiro(janela.btnSelecao);
    }
    {
        TfrmGerenciadorDicionario janela(agente->sessao);
        janela.resize(kLargura, kAltura);
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        Foto(&janela, QStringLiteral("dicionario"));
        EXPECT_EQ(janela.btnSelecao->text(), QStringLiteral("Seleção"));
        EsperaTextoInteiro(janela.btnSelecao);
    }
}

// The other menu buttons of the screens: "Seleção por Grupo" (summaries), "Novo E-mail" (tickets).
TEST_F(TamanhosJanelasTeste, TheScreensOtherMenuButtonsShowTheirWholeCaption) {
    {
        TfrmResumos janela(agente->sessao);
        janela.resize(kLargura, kAltura);
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        Foto(&janela, QStringLiteral("resumos"));
        EXPECT_EQ(janela.btnGrupoEmails->text(), QStringLiteral("Seleção por Grupo"));
        EsperaTextoInteiro(janela.btnGrupoEmails);
    }
    {
        TfrmTickets janela(agente->sessao);
        janela.resize(kLargura, kAltura);
        janela.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        Foto(&janela, QStringLiteral("tickets"));
        EXPECT_EQ(janela.btnNovoEmail->text(), QStringLiteral("Novo E-mail"));
        EsperaTextoInteiro(janela.btnNovoEmail);
    }
}

// In a row with no room to spare the menu button keeps its caption; the other widgets give way.
TEST_F(TamanhosJanelasTeste, AMenuButtonInATightRowKeepsItsCaption) {
    QWidget linha;
    auto* h = new QHBoxLayout(&linha);
    auto* editor = new QLineEdit(&linha);
    auto* botao = new widgets::MenuButton(QStringLiteral("Seleção por Grupo"), &linha);
    botao->setMenu(new QMenu(botao));
    h->addWidget(editor, 1);
    h->addWidget(botao);
    linha.resize(botao->sizeHint().width() + 40, 40);
    linha.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&linha));
    EsperaTextoInteiro(botao);
}

TEST_F(TamanhosJanelasTeste, TheFolderBarOpensWideEnoughForTheMailboxNames) {
    TSQLCaixas c;
    c.Nome = QStringLiteral("Suporte Técnico e Financeiro (Matriz)");
    c.Grupo = QStringLiteral("Atendimento ao Cliente");
    const qint64 caixa = admin->add(c, true, false);
    ASSERT_GT(caixa, 0);
    TfrmEmails janela(agente->sessao);
    janela.resize(kLargura, kAltura);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    QCoreApplication::processEvents();
    Foto(&janela, QStringLiteral("emails"));
    const int pasta = janela.Visao().Arvore().PegaIndexPeloIDCaixa(int(caixa));
    const QString legenda = janela.NavBarPastas->linkCaption(pasta);
    ASSERT_TRUE(legenda.startsWith(c.Nome)) << legenda.toStdString();
    // The folder on screen is bold: the widest its caption gets.
    janela.NavBarPastas->setCurrentLink(pasta);
    QTreeWidget* arvore = janela.NavBarPastas->tree();
    QTreeWidgetItem* item = nullptr;
    for (int g = 0; g < arvore->topLevelItemCount() && !item; ++g)
        for (int i = 0; i < arvore->topLevelItem(g)->childCount(); ++i)
            if (arvore->topLevelItem(g)->child(i)->text(0) == legenda)
                item = arvore->topLevelItem(g)->child(i);
    ASSERT_NE(item, nullptr);
    const QRect celula = arvore->visualItemRect(item);
    const int texto = QFontMetrics(item->font(0)).horizontalAdvance(legenda);
    const int icone = arvore->iconSize().width() > 0 ? arvore->iconSize().width()
                                                     : arvore->style()->pixelMetric(QStyle::PM_SmallIconSize);
    EXPECT_GE(arvore->viewport()->width() - celula.left(), texto + icone) << legenda.toStdString();
    EXPECT_GE(janela.NavBarPastas->width(), janela.NavBarPastas->sizeHint().width());
    // The list keeps the larger part of the screen.
    EXPECT_LE(janela.NavBarPastas->width(), kLargura / 3);

    // Mail arrives: the counts lengthen the caption after the screen opened, and the bar follows.
    const int antes = janela.NavBarPastas->width();
    TSQLTickets t;
    t.Tipo = ttEmail;
    t.ID_Caixa = int(caixa);
    t.Protocolo = QStringLiteral("{26A.9}");
    TSQLTicketsItem i;
    i.ID_Ticket = int(admin->add(t, true, false));
    i.ID_Caixa = int(caixa);
    i.ID_Atendente = 1;
    i.Localizacao = tilEntrada;
    i.Assunto = QStringLiteral("Chegou");
    i.SetProtocolo(QStringLiteral("{26A.9}"));
    ASSERT_GT(admin->add(i, true, false), 0);
    janela.Visao().AtualizaTudo();
    ASSERT_TRUE(janela.Visao().Trabalhos().Espera());
    QCoreApplication::processEvents();
    ASSERT_NE(janela.NavBarPastas->linkCaption(pasta), legenda);
    EXPECT_GT(janela.NavBarPastas->width(), antes) << janela.NavBarPastas->linkCaption(pasta).toStdString();
    EXPECT_GE(janela.NavBarPastas->width(), std::min(janela.NavBarPastas->sizeHint().width(), kLargura / 3));
}

// The lookup (a register's search, a report parameter's "Pesquisar") shows the searched field
// across the width and each other column as wide as its title and its values.
TEST_F(TamanhosJanelasTeste, TheLookupsOtherColumnsFitTheirValues) {
    TSQLUsuarios u;
    u.Login = QStringLiteral("MARIA");
    u.Nome = QStringLiteral("Maria Aparecida dos Santos");
    ASSERT_GT(admin->add(u, true, false), 0);
    TfrmPesquisa d(agente->sessao);
    d.SetaPesquisa(QStringLiteral("Usuarios"), QStringLiteral("Login"), QStringLiteral("ID"),
                   QStringLiteral("Nome"), QString());
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.edtValor->clear(); // every user
    d.btnPesquisarClick();
    ASSERT_TRUE(d.Logica().Trabalhos().Espera());
    Foto(&d, QStringLiteral("pesquisa"));
    QAbstractItemModel* m = d.Grid->model();
    ASSERT_GE(m->rowCount(), 2);
    int nome = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Nome"))
            nome = c;
    ASSERT_GE(nome, 1) << "a column besides the searched one";
    // The item view's text margins: the focus frame's and one pixel on each side.
    const int margem = 2 * (d.Grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, d.Grid) + 1);
    for (int c = 1; c < m->columnCount(); ++c) {
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString texto = m->index(r, c).data().toString();
            EXPECT_GE(d.Grid->columnWidth(c), d.Grid->fontMetrics().horizontalAdvance(texto) + margem)
                << texto.toStdString();
        }
        EXPECT_GE(d.Grid->columnWidth(c), d.Grid->horizontalHeader()->sectionSizeHint(c));
    }
    QStringList nomes;
    for (int r = 0; r < m->rowCount(); ++r)
        nomes << m->index(r, nome).data().toString();
    EXPECT_TRUE(nomes.contains(QStringLiteral("Administrador"))) << nomes.join(u'|').toStdString();
    EXPECT_TRUE(nomes.contains(u.Nome)) << nomes.join(u'|').toStdString();
}

namespace {

// How far the dialog reaches below its lowest widget, beyond the margins of the layouts around it
// (an empty band at the bottom), and the widgets the layouts made shorter than they need.
struct TFundo {
    int Faixa = 0;
    QStringList Achatados;
};

TFundo MedeFundo(QWidget* d) {
    TFundo f;
    QWidget* maisBaixo = nullptr;
    int fundo = 0;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != d)
            continue;
        bool folha = true;
        for (QWidget* filho : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            folha = folha && !filho->isVisible();
        if (!folha || qobject_cast<QScrollBar*>(w))
            continue;
        const int base = w->mapTo(d, QPoint(0, w->height())).y();
        if (base > fundo) {
            fundo = base;
            maisBaixo = w;
        }
        // An editable combo box sizes its own line edit.
        if (w->height() < w->minimumSizeHint().height() && !qobject_cast<QComboBox*>(w->parentWidget()))
            f.Achatados << QString::fromLatin1(w->metaObject()->className()) + w->objectName() + u':' +
                               QString::number(w->height()) + u'<' +
                               QString::number(w->minimumSizeHint().height());
    }
    int margens = 0;
    for (QWidget* p = maisBaixo ? maisBaixo->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (p->layout())
            margens += p->layout()->contentsMargins().bottom();
        if (p == d)
            break;
    }
    f.Faixa = d->height() - fundo - margens;
    return f;
}

} // namespace

// A dialog ends where its layout ends: no empty band under its lowest row, and no row made shorter
// than its widgets need.
TEST_F(TamanhosJanelasTeste, DialogsEndWithTheirLastRow) {
    std::vector<std::pair<QString, std::unique_ptr<QDialog>>> dialogos;
    dialogos.emplace_back(QStringLiteral("pesquisa"), std::make_unique<TfrmPesquisa>(agente->sessao));
    dialogos.emplace_back(QStringLiteral("avancada"), std::make_unique<TfrmPesquisaAvancada>(agente->sessao));
    dialogos.emplace_back(QStringLiteral("mesclar"), std::make_unique<TfrmClientes_Mesclar>(agente->sessao));
    dialogos.emplace_back(QStringLiteral("lote"),
                          std::make_unique<TfrmCaixas_AlteracaoEmLote>(agente->sessao));
    for (auto& [nome, d] : dialogos) {
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        Foto(d.get(), QStringLiteral("fundo-") + nome);
        const TFundo f = MedeFundo(d.get());
        EXPECT_LE(f.Faixa, 0) << nome.toStdString();
        EXPECT_TRUE(f.Achatados.isEmpty())
            << nome.toStdString() << " " << f.Achatados.join(u' ').toStdString();
        d->close();
    }
}
