#include "client/email/untEmails.h"

#include "client/cases/untDialogosCasos.h"
#include "client/cases/untRespostasProntas.h"
#include "client/email/untNovoEmail.h"
#include "client/logic/untBaseLogica.h"
#include "client/logic/untNavegacao.h"
#include "client/untFaixaAnexos.h"
#include "client/untOcupado.h"
#include "client/untOrtografia.h"
#include "client/untPesquisa.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "model/dbAssinaturas.h"
#include "platform/ui/message_box.h"
#include "platform/widgets/ColumnState.h"
#include "platform/widgets/FolderBar.h"
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace {

// Os botões que agem sobre as linhas da lista: desabilitados enquanto uma ação espera o servidor.
constexpr const char* BotoesDasLinhas[] = {
    "btnFecharCaso",  "btnApagar",     "btnDesignar",   "btnComentarios", "btnPrioridade",   "btnCategorias",
    "btnEnviarAgora", "btnAcompanhar", "btnMarcarSPAM", "btnApagarSPAM",  "btnLimparLixeira"};

// Ícones das imagens da lista (fonte FontAwesome; sem ela, um caractere).
QIcon IconeImagem(int Imagem) {
    struct Glifo {
        char32_t codigo;
        QColor cor;
    };
    static const QMap<int, Glifo> glifos{
        {0, {0xf2b6, QColor(0x80, 0x80, 0x80)}},  // lido
        {1, {0xf0e0, QColor(0x1f, 0x5f, 0xb0)}},  // não lido
        {2, {0xf0c6, QColor(0x40, 0x40, 0x40)}},  // anexo
        {3, {0xf017, QColor(0xd0, 0x90, 0x00)}},  // auditoria pendente
        {4, {0xf00c, QColor(0x20, 0x90, 0x20)}},  // liberado
        {5, {0xf00d, QColor(0xc0, 0x20, 0x20)}},  // rejeitado
        {9, {0xf024, QColor(0xa0, 0xa0, 0xa0)}},  // normal
        {10, {0xf024, QColor(0xe0, 0x80, 0x00)}}, // urgente
        {11, {0xf024, QColor(0xd0, 0x10, 0x10)}}, // crítico
        {21, {0xf05e, QColor(0xc0, 0x20, 0x20)}}, // SPAM
    };
    static QMap<int, QIcon> cache;
    if (!cache.contains(Imagem)) {
        const Glifo g = glifos.value(Imagem, Glifo{0, Qt::black});
        cache.insert(Imagem, g.codigo ? widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), g.codigo, g.cor)
                                      : QIcon());
    }
    return cache.value(Imagem);
}

QString TextoImagem(int Imagem) {
    switch (Imagem) {
    case 0:
        return QStringLiteral("○");
    case 1:
        return QStringLiteral("●");
    case 2:
        return QStringLiteral("@");
    case 10:
        return QStringLiteral("!");
    case 11:
        return QStringLiteral("!!");
    case 21:
        return QStringLiteral("S");
    default:
        return {};
    }
}

// Negrito nos não lidos, prata nas linhas que saíram da pasta, itálico na linha focada; os
// ícones pelas imagens do modelo.
class TDelegadoEmails : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QTreeView* Vista = nullptr;

    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
        QStyledItemDelegate::initStyleOption(o, i);
        const bool apagado = i.data(TModeloEmails::PapelApagado).toBool();
        if (apagado)
            o->palette.setColor(QPalette::Text, QColor(0xC0, 0xC0, 0xC0));
        else
            o->font.setBold(!i.data(TModeloEmails::PapelLido).toBool());
        o->font.setItalic(Vista && Vista->currentIndex().row() == i.row());
        const QVariant img = i.data(TModeloEmails::PapelImagem);
        if (img.isValid() && img.toInt() >= 0) {
            const QIcon icone = IconeImagem(img.toInt());
            if (!icone.isNull()) {
                o->icon = icone;
                o->features |= QStyleOptionViewItem::HasDecoration;
                o->decorationAlignment = Qt::AlignCenter;
                o->decorationSize = QSize(14, 14);
            } else {
                o->text = TextoImagem(img.toInt());
                o->displayAlignment = Qt::AlignCenter;
            }
        }
    }
};

// Muitas linhas de uma vez: a pasta é lida de novo em vez de tirar linha a linha.
constexpr int kLinhasParaReler = 300;

QString CorCss(const QColor& c) {
    return c.name(QColor::HexRgb);
}

} // namespace

TfrmEmails::TfrmEmails(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaEmails, Dono), AcoesItem(Sessao), Supervisao(Sessao), SpamLixeira(Sessao),
      visao_(std::make_unique<TVisaoEmails>(Sessao)) {
    setWindowTitle(QStringLiteral("E-mails"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* layout = new QVBoxLayout(pnlBaseFundo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    montaAcoes();
    montaRibbon();
    layout->addWidget(Ribbon);

    pcPrincipal = new QTabWidget(this);
    pcPrincipal->tabBar()->hide();
    auto* pagina = new QSplitter(Qt::Horizontal);
    pagina->setObjectName(QStringLiteral("tabPrincipal"));
    montaPastas();
    pagina->addWidget(NavBarPastas);
    auto* direita = new QSplitter(Qt::Vertical);
    montaLista();
    direita->addWidget(Grid);
    montaLeitura();
    direita->addWidget(pnl2);
    direita->setStretchFactor(0, 3);
    direita->setStretchFactor(1, 2);
    pagina->addWidget(direita);
    pagina->setStretchFactor(1, 1);
    pagina->setSizes({240, 800});
    pcPrincipal->addTab(pagina, QStringLiteral("Pastas"));
    layout->addWidget(pcPrincipal, 1);

    tmrLido.setInterval(1000);
    tmrLido.setSingleShot(true);
    tmrMaisInfoItem.setInterval(200);
    tmrMaisInfoItem.setSingleShot(true);
    connect(&tmrLido, &QTimer::timeout, this, [this] {
        const int l = LinhaFocada();
        if (l >= 0 && !visao_->Modelo().Linha(l).Lido && !visao_->Modelo().Linha(l).Apagado)
            visao_->MarcaLidoItem(visao_->Modelo().Linha(l).ID, true);
    });
    connect(&tmrMaisInfoItem, &QTimer::timeout, this, [this] { mostraMaisInfo(); });

    visao_->PastaMudou = [this](int i) { atualizaPasta(i); };
    visao_->LinhaFlagada = [this](int l) {
        if (l == LinhaFocada())
            AtualizaBotoes();
    };
    connect(visao_.get(), &TVisaoEmails::ContadoresMudaram, this, [this] { atualizaGrupos(); });
    ligaTrabalhos();

    LimpaVisualizacao();
    CriaCaixas();
    AjustaRibbon();
    // Colunas: a disposição salva, quando houver.
    carregandoColunas_ = true;
    QStringList nomes;
    for (const auto& c : TModeloEmails::ColunasPadrao())
        nomes << c.Nome;
    widgets::restoreColumnState(Grid->header(), nomes, PathAppData() + QStringLiteral("cfg_treelist.ini"));
    if (Grid->header()->isSortIndicatorShown() || Grid->header()->sortIndicatorSection() >= 0)
        proxy_->sort(Grid->header()->sortIndicatorSection(), Grid->header()->sortIndicatorOrder());
    carregandoColunas_ = false;
    montaComposicao();
    ligaComposicao();
    ligaPaginas();
    ligaAcoesItem();
    montaAuditoria();
    ligaSupervisao();
    AtualizaBotoes();
    QApplication::restoreOverrideCursor();
}

// A faixa segue a página: "Resposta" numa aba de composição, "Pastas" na primeira.
void TfrmEmails::ligaPaginas() {
    connect(pcPrincipal, &QTabWidget::currentChanged, this, [this] {
        const bool prontas = Ribbon->currentTab() == tabRespostasProntas;
        AjustaRibbon();
        if (prontas)
            Ribbon->setCurrentTab(tabRespostasProntas);
        AtualizaBotoes();
    });
    // "Ortografia": o corretor da janela principal no corpo da aba ativa; sem corretor, o botão e o
    // seu grupo não aparecem.
    const bool comCorretor = VerificadorOrtografico() != nullptr;
    acoes_[QStringLiteral("btnOrtografia")]->setVisible(comCorretor);
    connect(acoes_[QStringLiteral("btnOrtografia")], &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            VerificaOrtografia(f->mmoCorpo);
    });
    if (!comCorretor)
        grupoEditar_->hide();
    grupoMaisUsadas_->addWidget(GalleryItem);
    trabalhosMaisUsadas_ = new TTrabalhos(sessao_, this);
    trabalhosAbas_ = new TTrabalhos(sessao_, this);
    trabalhosAbas_->Oque = QStringLiteral("Não foi possível concluir a operação do e-mail");
    trabalhosMaisUsadas_->Oque = QStringLiteral("Não foi possível ler as respostas mais usadas");
    CarregaMaisUsadas();
}

QAction* TfrmEmails::acao(const char* Nome, const QString& Texto) {
    auto* a = new QAction(Texto, this);
    a->setObjectName(QString::fromLatin1(Nome));
    acoes_.insert(a->objectName(), a);
    return a;
}

void TfrmEmails::montaAcoes() {
    const QString fa = QStringLiteral("FontAwesome");
    struct Def {
        const char* nome;
        const char* texto;
        char32_t glifo;
    };
    static const Def defs[] = {
        {"btnAtualizar", "Atualizar [F5]", 0xf021},
        {"btnResponder", "Responder [Ctrl + R]", 0xf112},
        {"btnFecharCaso", "Fechar Caso [Ctrl + Alt + C]", 0xf00c},
        {"btnApagar", "Apagar [Ctrl + Del]", 0xf1f8},
        {"btnEncaminhar", "Encaminhar", 0xf064},
        {"btnDesignar", "Designar [Alt + D]", 0xf007},
        {"btnComentarios", "Comentários", 0xf075},
        {"btnCategorias", "Categorias", 0xf02c},
        {"btnPrioridade", "Definir Prioridade", 0xf024},
        {"btnHistorico", "Histórico", 0xf1da},
        {"btnLimparLixeira", "Limpar Lixeira", 0xf014},
        {"btnMarcarSPAM", "Marcar como SPAM [Ctrl + Shift + Del]", 0xf05e},
        {"btnApagarSPAM", "Apagar SPAMs", 0xf014},
        {"btn2", "Clientes", 0xf0c0},
        {"btnAbrirCliente", "Abrir Cliente", 0},
        {"btnMesclarClientes", "Mesclar Clientes", 0},
        {"btnAcompanhar", "Acompanhar Cliente", 0},
        {"btnAbrirTickets", "Abrir Tickets", 0xf145},
        {"btnNovoEmail", "Novo E-mail [Ctrl + N]", 0xf003},
        {"btnEnviarEmail", "Enviar [Ctrl + Enter]", 0xf1d8},
        {"btnRespondeSemFechar", "Enviar Sem Fechar Caso", 0xf1d9},
        {"btnSalvarRascunho", "Salvar Rascunho [Ctrl + S]", 0xf0c7},
        {"btn1", "Adiciona Anexo", 0xf0c6},
        {"btnInsereAssinatura", "Insere Assinatura", 0xf040},
        {"btnOrtografia", "Ortografia", 0xf0f6},
        {"btnFechar", "Fechar [Ctrl + F4]", 0xf00d},
        {"btnConsultar", "Respostas [Alt + P]", 0xf02d},
        {"btnTudo", "Tudo [Alt + B]", 0xf0ac},
        {"btnInserirMaisUsada", "Inserir Mais Usada", 0xf0a4},
        {"btnFavoritos_Add", "Adicionar", 0xf005},
        {"btnFavoritos_Del", "Apagar", 0xf006},
        {"btnEnviarAgora", "Enviar Agora", 0},
    };
    for (const Def& d : defs) {
        QAction* a = acao(d.nome, QString::fromUtf8(d.texto));
        if (d.glifo)
            a->setIcon(widgets::fontGlyphIcon(fa, d.glifo, QColor(0x2b, 0x57, 0x9a)));
    }
    // Prioridade e Clientes: menus.
    auto* prioridade = new QMenu(this);
    for (const char* p : {"Normal", "Urgente", "Crítico"})
        prioridade->addAction(QString::fromUtf8(p));
    acoes_[QStringLiteral("btnPrioridade")]->setMenu(prioridade);
    auto* clientes = new QMenu(this);
    clientes->addAction(acoes_[QStringLiteral("btnAbrirCliente")]);
    clientes->addAction(acoes_[QStringLiteral("btnMesclarClientes")]);
    clientes->addAction(acoes_[QStringLiteral("btnAcompanhar")]);
    acoes_[QStringLiteral("btn2")]->setMenu(clientes);

    // Os atalhos vêm da mesma tabela que a janela consulta; uma ação desabilitada não dispara.
    for (const TAtalho& t : AtalhosEmails()) {
        QAction* a = acoes_.value(t.Botao);
        if (!a)
            continue;
        QList<QKeySequence> teclas{QKeySequence(t.Modificadores | Qt::Key(t.Tecla))};
        if (t.Tecla == Qt::Key_Return)
            teclas << QKeySequence(t.Modificadores | Qt::Key_Enter);
        if (t.QualquerModificador)
            for (auto m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
                teclas << QKeySequence(m | Qt::Key(t.Tecla));
        a->setShortcuts(teclas);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    connect(acoes_[QStringLiteral("btnAtualizar")], &QAction::triggered, this, [this] { atualiza(); });
    connect(acoes_[QStringLiteral("btnHistorico")], &QAction::triggered, this, [this] { mostraHistorico(); });
    connect(acoes_[QStringLiteral("btnFavoritos_Add")], &QAction::triggered, this, [this] {
        const int p = visao_->PastaAtual();
        if (!visao_->Arvore().Valido(p))
            return;
        carregaFavoritas(visao_->Arvore().Pasta(p).IDCaixa, 0);
    });
    connect(acoes_[QStringLiteral("btnFavoritos_Del")], &QAction::triggered, this, [this] {
        if (Mensagem(QStringLiteral("Confirma a exclusão desta caixa dos favoritos?"),
                     QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        carregaFavoritas(0, favoritoClicado_);
    });
}

void TfrmEmails::montaRibbon() {
    Ribbon = new widgets::Ribbon(this);
    Ribbon->setObjectName(QStringLiteral("Ribbon"));
    // Os botões da faixa ficam guardados pelo nome da ação (AtualizaBotoes os esconde com ela).
    auto grande = [this](widgets::RibbonGroup* g, const char* n) {
        const QString nome = QString::fromLatin1(n);
        botoes_.insert(nome, g->addLarge(acoes_.value(nome)));
    };
    auto pequeno = [this](widgets::RibbonGroup* g, const char* n) {
        const QString nome = QString::fromLatin1(n);
        botoes_.insert(nome, g->addSmall(acoes_.value(nome)));
    };
    tabPastas = Ribbon->addTab(QStringLiteral("Pastas"));
    tabResposta = Ribbon->addTab(QStringLiteral("Resposta"));
    tabRespostasProntas = Ribbon->addTab(QStringLiteral("Respostas Prontas / Base de Conhecimento"));
    tabFavoritos = Ribbon->addTab(QStringLiteral("Caixas Favoritas"));

    widgets::RibbonGroup* g = Ribbon->addGroup(tabPastas, QStringLiteral("E-mail"));
    grande(g, "btnAtualizar");
    g->addSeparator();
    grande(g, "btnResponder");
    pequeno(g, "btnFecharCaso");
    pequeno(g, "btnApagar");
    pequeno(g, "btnEncaminhar");
    g->addSeparator();
    pequeno(g, "btnDesignar");
    pequeno(g, "btnComentarios");
    pequeno(g, "btnCategorias");
    pequeno(g, "btnPrioridade");
    g->addSeparator();
    pequeno(g, "btnHistorico");
    pequeno(g, "btnLimparLixeira");
    g = Ribbon->addGroup(tabPastas, QStringLiteral("SPAM"));
    pequeno(g, "btnMarcarSPAM");
    pequeno(g, "btnApagarSPAM");
    g = Ribbon->addGroup(tabPastas, QStringLiteral("Outras Opções"));
    pequeno(g, "btn2");
    pequeno(g, "btnAbrirTickets");
    pequeno(g, "btnNovoEmail");

    g = Ribbon->addGroup(tabResposta, QStringLiteral("Mensagem"));
    grande(g, "btnEnviarEmail");
    pequeno(g, "btnRespondeSemFechar");
    pequeno(g, "btnSalvarRascunho");
    pequeno(g, "btn1");
    grande(Ribbon->addGroup(tabResposta, QStringLiteral("Assinaturas")), "btnInsereAssinatura");
    grupoEditar_ = Ribbon->addGroup(tabResposta, QStringLiteral("Editar"));
    grande(grupoEditar_, "btnOrtografia");
    grande(Ribbon->addGroup(tabResposta, QStringLiteral("Tela")), "btnFechar");

    g = Ribbon->addGroup(tabRespostasProntas, QStringLiteral("Respostas / Base"));
    grande(g, "btnConsultar");
    grande(g, "btnTudo");
    grupoMaisUsadas_ = Ribbon->addGroup(tabRespostasProntas, QStringLiteral("Mais usadas"));
    grande(grupoMaisUsadas_, "btnInserirMaisUsada");

    g = Ribbon->addGroup(tabFavoritos, QStringLiteral("Favoritas"));
    rgiFavoritos = new QListWidget;
    rgiFavoritos->setObjectName(QStringLiteral("rgiFavoritos"));
    rgiFavoritos->setFlow(QListView::LeftToRight);
    rgiFavoritos->setWrapping(true);
    rgiFavoritos->setMinimumWidth(420);
    rgiFavoritos->setSpacing(2);
    g->addWidget(rgiFavoritos);
    g = Ribbon->addGroup(tabFavoritos, QStringLiteral("Gerenciar"));
    grande(g, "btnFavoritos_Add");
    grande(g, "btnFavoritos_Del");
    connect(rgiFavoritos, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        QAction* del = acoes_[QStringLiteral("btnFavoritos_Del")];
        favoritoClicado_ = item->data(Qt::UserRole).toInt();
        del->setText(QStringLiteral("Apagar \"") + item->text() + u'"');
        del->setEnabled(true);
        const int indice = visao_->Arvore().PegaIndexPeloIDCaixa(favoritoClicado_);
        if (indice >= 0)
            MostraPasta(indice);
    });
}

void TfrmEmails::montaPastas() {
    NavBarPastas = new widgets::FolderBar;
    NavBarPastas->setObjectName(QStringLiteral("NavBarPastas"));
    NavBarPastas->setMinimumWidth(180);
    NavBarPastas->resize(215, NavBarPastas->height());
    connect(NavBarPastas, &widgets::FolderBar::linkClicked, this, [this](int i) { MostraPasta(i); });
    connect(NavBarPastas, &widgets::FolderBar::groupToggled, this, [this](int g, bool aberto) {
        if (g >= 0 && g < visao_->Arvore().Grupos().size()) {
            visao_->Arvore().Grupo(g).Expandido = aberto;
            NavBarPastas->setGroupCaption(g, visao_->Arvore().CaptionGrupo(g));
        }
    });
    NavBarPastas->tree()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(NavBarPastas->tree(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu pmPastas;
        QAction* recolher = pmPastas.addAction(QStringLiteral("Recolher todos os grupos"));
        QAction* expandir = pmPastas.addAction(QStringLiteral("Expandir todos os grupos"));
        QAction* escolhida = pmPastas.exec(NavBarPastas->tree()->viewport()->mapToGlobal(p));
        if (escolhida == recolher || escolhida == expandir)
            for (int g = 0; g < NavBarPastas->groupCount(); ++g)
                NavBarPastas->setGroupExpanded(g, escolhida == expandir);
    });
}

void TfrmEmails::montaLista() {
    Grid = new QTreeView;
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setRootIsDecorated(false);
    Grid->setUniformRowHeights(true);
    Grid->setAllColumnsShowFocus(true);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSortingEnabled(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    Grid->setFont(f);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(&visao_->Modelo());
    proxy_->setSortRole(Qt::EditRole);
    Grid->setModel(proxy_);
    auto* delegado = new TDelegadoEmails(Grid);
    delegado->Vista = Grid;
    Grid->setItemDelegate(delegado);
    QHeaderView* h = Grid->header();
    h->setSectionsMovable(true);
    h->setStretchLastSection(false);
    h->setSortIndicator(-1, Qt::AscendingOrder);
    const auto& cols = TModeloEmails::ColunasPadrao();
    for (size_t c = 0; c < cols.size(); ++c) {
        h->resizeSection(int(c), cols[c].Largura);
        if (cols[c].Fixa)
            h->setSectionResizeMode(int(c), QHeaderView::Fixed);
    }
    h->setSectionResizeMode(TModeloEmails::Grid_Assunto, QHeaderView::Stretch);
    // As posições padrão.
    std::vector<std::pair<int, int>> pos;
    for (size_t c = 0; c < cols.size(); ++c)
        pos.emplace_back(cols[c].Posicao, int(c));
    std::sort(pos.begin(), pos.end());
    for (int v = 0; v < int(pos.size()); ++v)
        h->moveSection(h->visualIndex(pos[size_t(v)].second), v);
    connect(h, &QHeaderView::sectionMoved, this, [this] { salvaColunas(); });
    connect(h, &QHeaderView::sectionResized, this, [this] { salvaColunas(); });
    connect(h, &QHeaderView::sortIndicatorChanged, this, [this] { salvaColunas(); });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { focoMudou(); });
    connect(Grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { AtualizaBotoes(); });
    Grid->viewport()->installEventFilter(this);
    // "??" só aparece na caixa de saída.
    Grid->setColumnHidden(TModeloEmails::Grid_Auditar, true);
}

void TfrmEmails::montaLeitura() {
    pnl2 = new QWidget;
    pnl2->setObjectName(QStringLiteral("pnl2"));
    auto* v = new QVBoxLayout(pnl2);
    v->setContentsMargins(4, 4, 4, 4);
    lbAssunto = new QLabel;
    lbAssunto->setObjectName(QStringLiteral("lbAssunto"));
    QFont f = lbAssunto->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    lbAssunto->setFont(f);
    lbAssunto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(lbAssunto);
    pnlAnexos = new TFaixaAnexos;
    v->addWidget(pnlAnexos);
    mmoEmail = new QPlainTextEdit;
    mmoEmail->setObjectName(QStringLiteral("mmoEmail"));
    mmoEmail->setReadOnly(true);
    v->addWidget(mmoEmail, 1);
    pnlComentarios = new QWidget;
    pnlComentarios->setObjectName(QStringLiteral("pnlComentarios"));
    auto* c = new QVBoxLayout(pnlComentarios);
    c->setContentsMargins(0, 0, 0, 0);
    auto* barra = new QHBoxLayout;
    barra->addWidget(new QLabel(QStringLiteral("Comentários")));
    barra->addStretch();
    auto* esconder = new QToolButton;
    esconder->setText(QStringLiteral("Esconder comentários"));
    connect(esconder, &QToolButton::clicked, pnlComentarios, &QWidget::hide);
    barra->addWidget(esconder);
    auto* abre = new QToolButton;
    abre->setObjectName(QStringLiteral("btnAbreHistorico2"));
    abre->setText(QStringLiteral("Abrir Comentários"));
    connect(abre, &QToolButton::clicked, this, [this] {
        if (QAction* a = Acao(QStringLiteral("btnComentarios")))
            a->trigger();
    });
    barra->addWidget(abre);
    c->addLayout(barra);
    mmoComentarios = new QPlainTextEdit;
    mmoComentarios->setReadOnly(true);
    mmoComentarios->setMaximumHeight(90);
    c->addWidget(mmoComentarios);
    v->addWidget(pnlComentarios);
    pnl2->setParent(this);
    // Os comentários do painel e as favoritas da faixa chegam por trabalhos.
    trabalhosPaineis_ = new TTrabalhos(sessao_, this);
}

void TfrmEmails::FormShow() {
    TfrmBase::FormShow();
    carregaFavoritas();
}

void TfrmEmails::ligaTrabalhos() {
    // O servidor responde por sinal: a janela segue atendendo enquanto espera.
    LigaOcupado(this, visao_->Trabalhos());
    connect(visao_.get(), &TVisaoEmails::TelaAberta, this, [this](const TResultado& r) {
        if (r.Ok()) {
            montaArvore();
            LimpaVisualizacao();
            AtualizaBotoes();
            if (std::exchange(saidaPendente_, false))
                VaiPraCaixaDeSaida();
        }
        MostraResultado(r, [this] { CriaCaixas(); });
    });
    connect(visao_.get(), &TVisaoEmails::PastaAberta, this, [this](int Indice, const TResultado& r) {
        if (!r.Ok()) {
            // A lista que estava na tela fica; o link volta para a pasta dela.
            NavBarPastas->setCurrentLink(visao_->PastaAtual());
            MostraResultado(r, [this, Indice] { MostraPasta(Indice); });
            return;
        }
        mostraColunas(Indice);
        AtualizaBotoes();
    });
    connect(visao_.get(), &TVisaoEmails::Atualizado, this, [this](int Linha, const TResultado& r) {
        if (r.Ok()) {
            for (int i = 0; i < visao_->Arvore().Quantas(); ++i)
                atualizaPasta(i);
            LimpaVisualizacao();
            if (Linha >= 0)
                FocaLinha(Linha);
            AtualizaBotoes();
        }
        MostraResultado(r, [this] { atualiza(); });
    });
    connect(visao_.get(), &TVisaoEmails::LidoMarcado, this, [this](qint64, const TResultado& r) {
        if (!r.Ok())
            MostraResultado(r);
    });
}

void TfrmEmails::CriaCaixas() {
    visao_->AbreTela();
}

void TfrmEmails::montaArvore() {
    NavBarPastas->clear();
    const TArvorePastas& arv = visao_->Arvore();
    for (int g = 0; g < arv.Grupos().size(); ++g) {
        NavBarPastas->addGroup(arv.CaptionGrupo(g), arv.Grupos()[g].Hint);
        for (int i : arv.Grupos()[g].Pastas) {
            const TInfoCaixa& p = arv.Pasta(i);
            char32_t glifo = 0xf0e0;
            switch (p.Tipo()) {
            case TTipoPasta::Spam:
                glifo = 0xf05e;
                break;
            case TTipoPasta::Lixeira:
                glifo = 0xf1f8;
                break;
            case TTipoPasta::Saida:
                glifo = 0xf1d8;
                break;
            case TTipoPasta::Rascunhos:
                glifo = 0xf044;
                break;
            default:
                glifo = 0xf01c;
            }
            NavBarPastas->addLink(
                g, i, p.Caption(),
                widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), glifo, QColor(0x2b, 0x57, 0x9a)));
            NavBarPastas->setLinkVisible(i, p.Visivel());
        }
    }
    atualizaGrupos();
}

void TfrmEmails::atualizaPasta(int Indice) {
    const TInfoCaixa& p = visao_->Arvore().Pasta(Indice);
    NavBarPastas->setLinkCaption(Indice, p.Caption());
    NavBarPastas->setLinkVisible(Indice, p.Visivel());
}

void TfrmEmails::atualizaGrupos() {
    const TArvorePastas& arv = visao_->Arvore();
    for (int g = 0; g < arv.Grupos().size() && g < NavBarPastas->groupCount(); ++g)
        NavBarPastas->setGroupCaption(g, arv.CaptionGrupo(g));
}

void TfrmEmails::MostraPasta(int Indice) {
    LimpaVisualizacao();
    if (Indice == visao_->PastaAtual()) {
        // O painel ficou vazio: a lista também fica sem linha focada, e o clique na mesma linha
        // volta a mostrá-la.
        Grid->selectionModel()->clear();
        AtualizaBotoes();
        return;
    }
    NavBarPastas->setCurrentLink(Indice);
    visao_->AbrePasta(Indice);
}

void TfrmEmails::mostraColunas(int Indice) {
    const TTipoPasta t = visao_->Arvore().Pasta(Indice).Tipo();
    NavBarPastas->setCurrentLink(Indice);
    Grid->setColumnHidden(TModeloEmails::Grid_Spam, t == TTipoPasta::Spam || t == TTipoPasta::Saida);
    Grid->setColumnHidden(TModeloEmails::grid_CaixaNome,
                          t == TTipoPasta::Caixa || t == TTipoPasta::EntradaCompleta);
    Grid->setColumnHidden(TModeloEmails::Grid_Auditar, t != TTipoPasta::Saida);
    Grid->setColumnHidden(TModeloEmails::grid_Usuario, t == TTipoPasta::Caixa);
    Grid->setColumnHidden(TModeloEmails::Grid_CategoriaCor, false);
}

void TfrmEmails::atualiza() {
    visao_->AtualizaTudo(idFocado_);
}

void TfrmEmails::TrataMensagemInterna(const QString& Valor) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    visao_->TrataMensagemInterna(Valor);
    QApplication::restoreOverrideCursor();
    Grid->viewport()->update();
}

int TfrmEmails::LinhaDoIndice(const QModelIndex& Indice) const {
    return Indice.isValid() ? proxy_->mapToSource(Indice).row() : -1;
}

QList<int> TfrmEmails::LinhasSelecionadas() const {
    QList<int> linhas;
    if (!Grid->selectionModel())
        return linhas;
    for (const QModelIndex& i : Grid->selectionModel()->selectedRows()) {
        const int l = LinhaDoIndice(i);
        if (l >= 0 && l < visao_->Modelo().rowCount())
            linhas << l;
    }
    return linhas;
}

TTipoPasta TfrmEmails::TipoPastaAtual() const {
    const int p = visao_->PastaAtual();
    return visao_->Arvore().Valido(p) ? visao_->Arvore().Pasta(p).Tipo() : TTipoPasta::Caixa;
}

TfrmNovoEmail* TfrmEmails::NovoEmailPara(const QString& Endereco) {
    TfrmNovoEmail* f = AbreAbaEmail(0, -1);
    if (f && !Endereco.isEmpty())
        f->SetaPara(Endereco);
    return f;
}

void TfrmEmails::VaiPraCaixaDeSaida() {
    if (visao_->Arvore().Quantas() == 0) {
        saidaPendente_ = true; // a árvore ainda está chegando
        return;
    }
    const int saida = visao_->Arvore().SaidaIndex;
    if (saida >= 0 && saida != visao_->PastaAtual())
        MostraPasta(saida);
}

bool TfrmEmails::EmailEditadoPelaAuditoria() const {
    const bool saida = visao_->PastaAtual() >= 0 && visao_->PastaAtual() == visao_->Arvore().SaidaIndex;
    return Supervisao.EmailEditadoPelaAuditoria(saida);
}

int TfrmEmails::LinhaFocada() const {
    const QModelIndex i = Grid->currentIndex();
    return i.isValid() ? proxy_->mapToSource(i).row() : -1;
}

void TfrmEmails::FocaLinha(int Linha) {
    const QModelIndex i = proxy_->mapFromSource(visao_->Modelo().index(Linha, TModeloEmails::Grid_Assunto));
    Grid->selectionModel()->setCurrentIndex(i,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Grid->scrollTo(i);
}

void TfrmEmails::AtualizaBotoes() {
    const int sel = Grid->selectionModel() ? int(Grid->selectionModel()->selectedRows().size()) : 0;
    for (const auto& [nome, estado] : EstadoBotoes(visao_->Contexto(LinhaFocada(), sel))) {
        QAction* a = acoes_.value(nome);
        if (!a)
            continue;
        a->setEnabled(estado.Habilitado);
        a->setVisible(estado.Visivel);
        a->setText(estado.Caption);
        // O botão da faixa some com a ação.
        if (QToolButton* b = botoes_.value(nome))
            b->setVisible(estado.Visivel);
    }
    const bool tudo = sessao_.AcessaTela(11);
    acoes_[QStringLiteral("btnTudo")]->setEnabled(tudo);
    acoes_[QStringLiteral("btnConsultar")]->setEnabled(tudo && pcPrincipal->currentIndex() > 0);
    acoes_[QStringLiteral("btnCategorias")]->setVisible(sessao_.AcessaTela(13));
    if (QToolButton* b = botoes_.value(QStringLiteral("btnCategorias")))
        b->setVisible(sessao_.AcessaTela(13));
    acoes_[QStringLiteral("btnFavoritos_Add")]->setEnabled(
        visao_->Arvore().Valido(visao_->PastaAtual()) &&
        visao_->Arvore().Pasta(visao_->PastaAtual()).IDCaixa > 0);
    if (!favoritoClicado_)
        acoes_[QStringLiteral("btnFavoritos_Del")]->setEnabled(false);
    // Uma ação sobre as linhas esperando o servidor: nenhuma outra age sobre elas até ela voltar.
    if (AcoesItem.Ocupado() || SpamLixeira.Ocupado() || Supervisao.Ocupado())
        for (const char* n : BotoesDasLinhas)
            if (QAction* a = acoes_.value(QString::fromLatin1(n)))
                a->setEnabled(false);
    for (const char* n : {"btnEnviarEmail", "btnRespondeSemFechar", "btnSalvarRascunho", "btn1",
                          "btnInsereAssinatura", "btnOrtografia", "btnFechar", "btnInserirMaisUsada"})
        acoes_[QString::fromLatin1(n)]->setEnabled(pcPrincipal->currentIndex() > 0);
}

void TfrmEmails::AjustaRibbon() {
    const bool composicao = pcPrincipal->currentIndex() > 0;
    pcPrincipal->tabBar()->setVisible(pcPrincipal->count() > 1);
    Ribbon->setTabVisible(tabPastas, !composicao);
    Ribbon->setTabVisible(tabResposta, composicao);
    Ribbon->setCurrentTab(composicao ? tabResposta : tabPastas);
}

void TfrmEmails::LimpaVisualizacao() {
    tmrLido.stop();
    tmrMaisInfoItem.stop();
    lbAssunto->clear();
    pnlAnexos->Limpa();
    pnlComentarios->hide();
    trabalhosPaineis_->Descarta(QStringLiteral("comentarios"));
    mmoEmail->clear();
    anexos_.clear();
    // O painel ficou vazio: a próxima linha focada, mesmo a de antes, volta a ser mostrada.
    idFocado_ = 0;
}

void TfrmEmails::focoMudou() {
    AtualizaBotoes();
    tmrLido.stop();
    const int l = LinhaFocada();
    const qint64 id = l >= 0 ? visao_->Modelo().Linha(l).ID : 0;
    if (id == idFocado_)
        return;
    LimpaVisualizacao();
    idFocado_ = id;
    if (l < 0)
        return;
    const TLinhaEmail& linha = visao_->Modelo().Linha(l);
    const TConteudoItem c = CarregaConteudo(sessao_, linha, false);
    if (!c.Erro.isEmpty())
        Mensagem(c.Erro, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    mmoEmail->setPlainText(c.Corpo);
    lbAssunto->setText(linha.Assunto);
    anexos_ = c.Anexos;
    tmrLido.start();
    tmrMaisInfoItem.start();
}

void TfrmEmails::mostraMaisInfo() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    carregaComentarios(visao_->Modelo().Linha(l).ID);
    if (!anexos_.isEmpty())
        pnlAnexos->Mostra(anexos_);
}

void TfrmEmails::mostraHistorico() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    const QStringList linhas = MontaHistoricoTicket(sessao_, visao_->Modelo().Linha(l).IDTicket);
    QMenu menu;
    auto* painel = new QWidget;
    auto* v = new QVBoxLayout(painel);
    v->setContentsMargins(0, 0, 0, 0);
    auto* titulo = new QLabel(QStringLiteral("Histórico"));
    titulo->setStyleSheet(
        QStringLiteral("color: white; background: #2b579a; padding: 3px; font-weight: bold"));
    v->addWidget(titulo);
    auto* lista = new QListWidget;
    lista->addItems(linhas);
    int largura = 200;
    for (const QString& t : linhas)
        largura = std::max(largura, int(lista->fontMetrics().horizontalAdvance(t) * 1.1 + 0.5));
    lista->setFixedSize(largura < 201 ? 300 : largura, int(linhas.size()) * lista->sizeHintForRow(0) + 12);
    v->addWidget(lista);
    auto* w = new QWidgetAction(&menu);
    w->setDefaultWidget(painel);
    menu.addAction(w);
    QToolButton* botao = botoes_.value(QStringLiteral("btnHistorico"));
    menu.exec(botao ? botao->mapToGlobal(QPoint(0, botao->height())) : QCursor::pos());
}

void TfrmEmails::carregaComentarios(qint64 IDItem) {
    TSessaoCliente* sessao = &sessao_;
    trabalhosPaineis_->Roda<QStringList>(
        QStringLiteral("comentarios"), [sessao, IDItem] { return LeComentarios(*sessao, IDItem); },
        [this, IDItem](TResultadoDe<QStringList> r) {
            // Só a linha ainda em foco recebe os seus comentários.
            const int l = LinhaFocada();
            if (l < 0 || visao_->Modelo().Linha(l).ID != IDItem)
                return;
            if (!r.Ok()) {
                MostraResultado(r, [this, IDItem] { carregaComentarios(IDItem); });
                return;
            }
            mmoComentarios->setPlainText(r.Valor().join(u'\n'));
            pnlComentarios->setVisible(!r.Valor().isEmpty());
        });
}

namespace {

struct TFavoritasLidas {
    bool JaExiste = false; // a caixa pedida já era favorita
    QList<TFavorita> Lista;
};

} // namespace

void TfrmEmails::carregaFavoritas(int Adiciona, int Apaga) {
    // A mudança pedida e a leitura da lista vão num trabalho só. A mudança não tem assunto (uma
    // leitura mais nova não a cancela); a leitura só, sim.
    TSessaoCliente* sessao = &sessao_;
    const bool muda = Adiciona > 0 || Apaga != 0;
    trabalhosPaineis_->Roda<TFavoritasLidas>(
        muda ? QString() : QStringLiteral("favoritas"),
        [sessao, Adiciona, Apaga]() -> TResultadoDe<TFavoritasLidas> {
            TFavoritasLidas lidas;
            if (Adiciona > 0) {
                const TResultadoFavorita a = AdicionaFavorita(*sessao, Adiciona);
                if (a == TResultadoFavorita::Falhou)
                    return FalhaDoServidor(QStringLiteral("Não foi possível adicionar a caixa às favoritas"));
                lidas.JaExiste = a == TResultadoFavorita::JaExiste;
            }
            if (Apaga != 0 && !ApagaFavorita(*sessao, Apaga))
                return FalhaDoServidor(QStringLiteral("Não foi possível apagar a caixa das favoritas"));
            TResultadoDe<QList<TFavorita>> lista = LeFavoritas(*sessao);
            if (!lista.Ok())
                return TResultado(lista);
            lidas.Lista = std::move(lista.Valor());
            return lidas;
        },
        [this, Adiciona, Apaga](TResultadoDe<TFavoritasLidas> r) {
            // Uma falha deixa a lista como estava.
            if (!r.Ok()) {
                MostraResultado(r, [this, Adiciona, Apaga] { carregaFavoritas(Adiciona, Apaga); });
                return;
            }
            if (r.Valor().JaExiste)
                Mensagem(QStringLiteral("A caixa selecionada já consta nas favoritas!"),
                         QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
            mostraFavoritas(r.Valor().Lista);
        });
}

void TfrmEmails::mostraFavoritas(const QList<TFavorita>& Lista) {
    rgiFavoritos->clear();
    for (const TFavorita& f : Lista) {
        auto* item = new QListWidgetItem(
            widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf005, QColor(0xe0, 0xa0, 0x00)),
            f.Caption, rgiFavoritos);
        item->setData(Qt::UserRole, f.IDCaixa);
    }
    favoritoClicado_ = 0;
    QAction* del = acoes_[QStringLiteral("btnFavoritos_Del")];
    del->setText(QStringLiteral("Apagar"));
    del->setEnabled(false);
}

void TfrmEmails::salvaColunas() {
    if (carregandoColunas_)
        return;
    QStringList nomes;
    for (const auto& c : TModeloEmails::ColunasPadrao())
        nomes << c.Nome;
    widgets::saveColumnState(Grid->header(), nomes, PathAppData() + QStringLiteral("cfg_treelist.ini"));
}

bool TfrmEmails::eventFilter(QObject* Objeto, QEvent* Evento) {
    // Um clique no ícone de leitura inverte a leitura daquela linha sem mudar o foco.
    if (Objeto == Grid->viewport() && Evento->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(Evento);
        const QModelIndex i = Grid->indexAt(m->position().toPoint());
        if (i.isValid() && i.column() == TModeloEmails::Grid_Lido && m->button() == Qt::LeftButton) {
            const int l = proxy_->mapToSource(i).row();
            if (!visao_->Modelo().Linha(l).Apagado) {
                visao_->MarcaLidoItem(visao_->Modelo().Linha(l).ID, !visao_->Modelo().Linha(l).Lido);
                tmrLido.stop();
            }
            return true;
        }
        // Um clique no ícone de SPAM marca ou desmarca aquela linha sem mudar o foco.
        if (i.isValid() && i.column() == TModeloEmails::Grid_Spam && m->button() == Qt::LeftButton &&
            !Grid->isColumnHidden(TModeloEmails::Grid_Spam)) {
            MarcaSPAMLinha(LinhaDoIndice(i));
            return true;
        }
    }
    return TfrmBase::eventFilter(Objeto, Evento);
}

// ---------------------------------------------------------------------------------------------
// Abas de composição

void TfrmEmails::montaComposicao() {
    tmrAcaoDelayed.setInterval(200);
    tmrAcaoDelayed.setSingleShot(true);
    connect(&tmrAcaoDelayed, &QTimer::timeout, this, [this] { tmrAcaoDelayedTimer(); });

    GalleryItem = new QListWidget;
    GalleryItem->setObjectName(QStringLiteral("GalleryItem"));
    GalleryItem->setFlow(QListView::LeftToRight);
    GalleryItem->setWrapping(true);
    GalleryItem->setMinimumWidth(360);
    GalleryItem->setSpacing(2);
    GalleryItem->setToolTip(QStringLiteral("Escolha a resposta e clique em \"Inserir Mais Usada\""));
}

void TfrmEmails::ligaComposicao() {
    auto acao = [this](const char* Nome) { return acoes_.value(QString::fromLatin1(Nome)); };
    connect(acao("btnResponder"), &QAction::triggered, this, [this] { btnResponderClick(); });
    connect(acao("btnNovoEmail"), &QAction::triggered, this, [this] { btnNovoEmailClick(); });
    connect(acao("btnEncaminhar"), &QAction::triggered, this, [this] { btnEncaminharClick(); });
    connect(acao("btnEnviarEmail"), &QAction::triggered, this, [this] { AgendaAcao(TAcaoAdiada::Enviar); });
    connect(acao("btnRespondeSemFechar"), &QAction::triggered, this,
            [this] { AgendaAcao(TAcaoAdiada::EnviarSemFechar); });
    connect(acao("btnFechar"), &QAction::triggered, this, [this] { AgendaAcao(TAcaoAdiada::Fechar); });
    connect(acao("btnSalvarRascunho"), &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            f->SalvaRascunho(true, true);
    });
    connect(acao("btn1"), &QAction::triggered, this, [this] {
        if (TfrmNovoEmail* f = Email())
            f->AdicionaAnexo();
    });
    connect(acao("btnInsereAssinatura"), &QAction::triggered, this, [this] { btnInsereAssinaturaClick(); });
    connect(acao("btnConsultar"), &QAction::triggered, this, [this] { btnConsultarClick(); });
    connect(acao("btnTudo"), &QAction::triggered, this, [this] { AbreRespostasProntas(sessao_, this); });
    connect(acao("btnInserirMaisUsada"), &QAction::triggered, this, [this] { btnInserirMaisUsadaClick(); });
    connect(GalleryItem, &QListWidget::currentRowChanged, this,
            [this](int Linha) { maisUsadaEscolhida_ = Linha; });
}

TfrmNovoEmail* TfrmEmails::Email() const {
    const int i = pcPrincipal->currentIndex();
    return i > 0 ? qobject_cast<TfrmNovoEmail*>(pcPrincipal->widget(i)) : nullptr;
}

qint64 TfrmEmails::PegaIDCaixaAtual(bool TiraEntrada) const {
    TVisaoEmails& v = *visao_;
    if (!v.Arvore().Valido(v.PastaAtual()))
        return 0;
    return ::PegaIDCaixaAtual(v.Arvore().Pasta(v.PastaAtual()).IDCaixa, TiraEntrada);
}

// A recontagem de uma pasta num trabalho: aplicada quando a pasta ainda é a mesma.
void TfrmEmails::reconta(int Indice) {
    TVisaoEmails& v = *visao_;
    if (!v.Arvore().Valido(Indice))
        return;
    const int idCaixa = v.Arvore().Pasta(Indice).IDCaixa;
    TSessaoCliente* sessao = &sessao_;
    QPointer<TfrmEmails> tela(this);
    trabalhosAbas_->Roda<std::vector<TContagemPasta>>(
        QStringLiteral("reconta%1").arg(idCaixa),
        [sessao, idCaixa] { return ContaPastas(*sessao, {idCaixa}); },
        [tela, Indice, idCaixa](TResultadoDe<std::vector<TContagemPasta>> r) {
            if (!tela || !r.Ok() || r.Valor().size() != 1)
                return;
            TVisaoEmails& v = *tela->visao_;
            if (!v.Arvore().Valido(Indice) || v.Arvore().Pasta(Indice).IDCaixa != idCaixa)
                return;
            v.Arvore().Pasta(Indice).Recebe(r.Valor().front());
            if (v.PastaMudou)
                v.PastaMudou(Indice);
            Q_EMIT v.ContadoresMudaram();
        });
}

// ---------------------------------------------------------------------------------------------
// Abrir e fechar abas

TfrmNovoEmail* TfrmEmails::AbreAbaEmail(qint64 RespostaParaEmail, int Linha) {
    TVisaoEmails& v = *visao_;
    const bool temLinha = Linha >= 0 && Linha < v.Modelo().rowCount();
    const int origem = v.PastaAtual();
    auto* f = new TfrmNovoEmail(sessao_, nullptr, trabalhosAbas_);
    f->Logica().EmailEditadoPelaAuditoria = [this] { return EmailEditadoPelaAuditoria(); };
    f->Logica().AoEnviar = [this, origem, temLinha](qint64 ID, bool FecharCaso) {
        enviou(temLinha ? origem : -1, ID, FecharCaso);
    };
    const QString titulo =
        temLinha ? TituloAbaResposta(v.Modelo().Linha(Linha).Assunto, v.Modelo().Linha(Linha).Cliente)
                 : QStringLiteral("Novo Email");
    QTabWidget* pc = pcPrincipal;
    pc->addTab(f, titulo);
    abas_.Adiciona(RespostaParaEmail);
    connect(f, &TfrmNovoEmail::TituloMudou, this, [pc, f](const QString& Titulo) {
        const int i = pc->indexOf(f);
        if (i > 0)
            pc->setTabText(i, Titulo);
    });
    connect(f, &TfrmNovoEmail::Abriu, this, [this, f](const TResultado& r) {
        if (!r.Ok()) {
            // A composição não abriu: a aba sai e a mensagem diz o motivo.
            FechaAba(f);
            MostraResultado(r);
            return;
        }
        if (pcPrincipal->currentWidget() == f)
            f->CampoInicial()->setFocus();
        // O rascunho novo (ou o item da caixa de saída que voltou a ser rascunho) nos contadores.
        reconta(visao_->Arvore().RascunhoIndex);
        reconta(visao_->Arvore().SaidaIndex);
    });
    connect(f, &TfrmNovoEmail::Enviado, this, [this, f] {
        FechaAba(f);
        LimpaVisualizacao();
    });
    connect(f, &TfrmNovoEmail::Fechada, this, [this, f] { FechaAba(f); });
    pc->setCurrentIndex(pc->count() - 1);
    f->Abre(RespostaParaEmail, PegaIDCaixaAtual(true));
    return f;
}

void TfrmEmails::FechaAbaEmail() {
    const int i = pcPrincipal->currentIndex();
    if (i > 0)
        FechaAba(qobject_cast<TfrmNovoEmail*>(pcPrincipal->widget(i)));
}

void TfrmEmails::FechaAba(TfrmNovoEmail* Aba) {
    QTabWidget* pc = pcPrincipal;
    const int i = Aba ? pc->indexOf(Aba) : -1;
    if (i <= 0)
        return;
    const bool aberta = Aba->Aberta();
    abas_.Remove(i - 1);
    pc->removeTab(i);
    Aba->Logica().LimpaVariaveis();
    Aba->deleteLater();
    // Uma aba que nem abriu não mudou os contadores (a abertura que volta depois se desfaz).
    if (aberta) {
        TVisaoEmails& v = *visao_;
        reconta(v.Arvore().RascunhoIndex);
        reconta(v.Arvore().SaidaIndex);
    }
}

void TfrmEmails::enviou(int PastaOrigem, qint64 IDRespondido, bool FecharCaso) {
    TVisaoEmails& v = *visao_;
    // O item respondido sai da lista quando a pasta de origem ainda está na tela.
    if (FecharCaso && IDRespondido > 0 && PastaOrigem >= 0 && v.PastaAtual() == PastaOrigem) {
        const int l = v.Modelo().LinhaDoID(IDRespondido);
        if (l >= 0)
            v.RemoveLinha(l);
    }
}

// ---------------------------------------------------------------------------------------------
// Botões da faixa

void TfrmEmails::btnResponderClick() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    TVisaoEmails& v = *visao_;
    const TLinhaEmail linha = v.Modelo().Linha(l);
    // Uma aba que já responde o item fica ativa.
    const int aba = abas_.AbaDoItem(linha.ID);
    if (aba >= 0) {
        pcPrincipal->setCurrentIndex(aba + 1);
        return;
    }
    const qint64 eu = sessao_.IDUsuario();
    const bool auditoria = EmailEditadoPelaAuditoria();
    const QString dono = QString::number(linha.IDAtendente);
    if (linha.IDAtendente != eu && !auditoria) {
        switch (PerguntaAssumirEmail(sessao_, dono, auditoria)) {
        case TAssumirEmail::Recusa:
            return;
        case TAssumirEmail::Abre:
            break;
        case TAssumirEmail::Assume: {
            // A designação num trabalho; a aba abre quando ele volta (também depois de uma
            // gravação que falhou: então a linha e os contadores ficam como estavam).
            TSessaoCliente* sessao = &sessao_;
            const qint64 id = linha.ID;
            QPointer<TfrmEmails> tela(this);
            trabalhosAbas_->Roda<bool>(
                QString(),
                [sessao, id, dono]() -> TResultadoDe<bool> {
                    const TResultado r = GravaAssumirEmail(*sessao, id, dono);
                    if (!r.Ok())
                        return r;
                    return true;
                },
                [tela, id](TResultadoDe<bool> r) {
                    if (tela)
                        tela->assumiu(id, r);
                });
            return;
        }
        }
    }
    AbreAbaEmail(linha.ID, v.Modelo().LinhaDoID(linha.ID));
}

void TfrmEmails::assumiu(qint64 IDItem, const TResultado& Resultado) {
    TVisaoEmails& v = *visao_;
    if (Resultado.Ok()) {
        const qint64 eu = sessao_.IDUsuario();
        const int l = v.Modelo().LinhaDoID(IDItem);
        if (l >= 0) {
            v.Modelo().Linha(l).IDAtendente = int(eu);
            v.Modelo().Linha(l).NomeAtendente = sessao_.UsuarioAtivo ? sessao_.UsuarioAtivo->Nome : QString();
            v.Modelo().LinhaMudou(l);
        }
        const int atual = v.PastaAtual();
        reconta(atual);
        reconta(v.Arvore().Gemea(atual));
    } else {
        Loga(Resultado.Erro());
    }
    // Outra aba pode ter aberto o item enquanto isso.
    const int aba = abas_.AbaDoItem(IDItem);
    if (aba >= 0) {
        pcPrincipal->setCurrentIndex(aba + 1);
        return;
    }
    AbreAbaEmail(IDItem, v.Modelo().LinhaDoID(IDItem));
}

void TfrmEmails::btnNovoEmailClick() {
    AbreAbaEmail(0, -1);
}

void TfrmEmails::btnEncaminharClick() {
    const int l = LinhaFocada();
    if (l < 0)
        return;
    const qint64 id = Visao().Modelo().Linha(l).ID;
    // O encaminhamento é lido depois da abertura, na mesma fila.
    if (TfrmNovoEmail* f = AbreAbaEmail(0, -1))
        f->EncaminharEmail(id);
}

void TfrmEmails::btnInsereAssinaturaClick() {
    TfrmNovoEmail* f = Email();
    if (!f)
        return;
    const QString texto = AbrePesquisa(sessao_, TSQLAssinaturas::Def().tableName, QStringLiteral("descricao"),
                                       QStringLiteral("Texto"), QString(), QString(), this);
    if (!texto.isEmpty())
        f->IncluiTexto(texto);
}

void TfrmEmails::btnConsultarClick() {
    QAction* a = Acao(QStringLiteral("btnConsultar"));
    TfrmNovoEmail* f = Email();
    if (!f || !a->isEnabled())
        return;
    const std::optional<TRespostaEscolhida> r = PegaRespostaPronta(sessao_, this);
    if (!r)
        return;
    f->IncluiTexto(r->Texto);
    f->AdicionaListaAnexos(r->Arquivos);
    CarregaMaisUsadas();
}

void TfrmEmails::CarregaMaisUsadas() {
    TSessaoCliente* sessao = &sessao_;
    trabalhosMaisUsadas_->Roda<QList<TRespostaMaisUsada>>(
        QStringLiteral("maisusadas"),
        [sessao] { return TResultadoDe<QList<TRespostaMaisUsada>>(::CarregaMaisUsadas(*sessao)); },
        [this](TResultadoDe<QList<TRespostaMaisUsada>> r) { mostraMaisUsadas(std::move(r.Valor())); });
}

void TfrmEmails::mostraMaisUsadas(QList<TRespostaMaisUsada> Lista) {
    const int tag = maisUsadaEscolhida_;
    const qint64 escolhida = tag >= 0 && tag < maisUsadas_.size() ? maisUsadas_[tag].ID : 0;
    maisUsadas_ = std::move(Lista);
    const QSignalBlocker bloqueio(GalleryItem);
    GalleryItem->clear();
    int nova = -1;
    for (int i = 0; i < maisUsadas_.size(); ++i) {
        auto* item = new QListWidgetItem(
            widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), 0xf0a4, QColor(0x2b, 0x57, 0x9a)),
            maisUsadas_[i].Nome, GalleryItem);
        item->setData(Qt::UserRole, maisUsadas_[i].ID);
        item->setToolTip(
            QStringLiteral("Usada %1 %2")
                .arg(maisUsadas_[i].Qtde)
                .arg(maisUsadas_[i].Qtde == 1 ? QStringLiteral("vez") : QStringLiteral("vezes")));
        if (maisUsadas_[i].ID == escolhida)
            nova = i;
    }
    // A resposta escolhida continua escolhida, ainda que tenha mudado de lugar.
    GalleryItem->setCurrentRow(nova);
    maisUsadaEscolhida_ = nova;
}

void TfrmEmails::btnInserirMaisUsadaClick() {
    const int tag = maisUsadaEscolhida_;
    TfrmNovoEmail* f = Email();
    if (tag < 0 || tag >= GalleryItem->count() || tag >= maisUsadas_.size() || !f)
        return;
    const TRespostaMaisUsada r = maisUsadas_[tag];
    f->IncluiTexto(r.Texto);
    f->AdicionaListaAnexos(ArquivosMaisUsada(sessao_, r.ID));
    // A contagem do uso e a galeria de novo, num trabalho só.
    TSessaoCliente* sessao = &sessao_;
    const qint64 id = r.ID;
    trabalhosMaisUsadas_->Roda<QList<TRespostaMaisUsada>>(
        QStringLiteral("maisusadas"),
        [sessao, id] {
            RegistraUsoResposta(*sessao, id);
            return TResultadoDe<QList<TRespostaMaisUsada>>(::CarregaMaisUsadas(*sessao));
        },
        [this](TResultadoDe<QList<TRespostaMaisUsada>> r) { mostraMaisUsadas(std::move(r.Valor())); });
}

// ---------------------------------------------------------------------------------------------
// Ações adiadas

void TfrmEmails::AgendaAcao(TAcaoAdiada Acao) {
    acaoAdiada_ = Acao;
    tmrAcaoDelayed.start();
}

void TfrmEmails::tmrAcaoDelayedTimer() {
    tmrAcaoDelayed.stop();
    TfrmNovoEmail* f = Email();
    if (!f)
        return;
    if (acaoAdiada_ == TAcaoAdiada::Fechar) {
        // Uma aba que ainda abre não tem o que guardar: sai na hora (a abertura se desfaz).
        if (!f->Aberta()) {
            FechaAba(f);
            return;
        }
        // Um envio ou uma gravação em andamento vai até o fim antes.
        if (f->Ocupado())
            return;
        const int r = Mensagem(QStringLiteral("Deseja SALVAR o rascunho deste email?"),
                               QStringLiteral("Atenção"), MB_YESNOCANCEL | MB_ICONQUESTION);
        if (r != IDYES && r != IDNO)
            return; // Cancelar: a aba continua aberta
        // A aba sai quando o trabalho voltar (Fechada); na falha ela fica e a mensagem diz o motivo.
        f->Fecha(r == IDYES);
    } else {
        // A aba sai quando o envio for gravado (Enviado).
        f->EnviaEmail(acaoAdiada_ == TAcaoAdiada::Enviar);
    }
    LimpaVisualizacao();
}

// ---------------------------------------------------------------------------------------------
// Ações sobre os itens da lista

void TfrmEmails::ligaAcoesItem() {
    // A gravação de uma ação roda fora da thread da janela; enquanto ela espera, os botões que
    // agiriam sobre as mesmas linhas ficam desabilitados.
    AcoesItem.UsaTrabalhos();
    LigaOcupado(this, *AcoesItem.Trabalhos());
    connect(AcoesItem.Trabalhos(), &TTrabalhos::OcupadoMudou, this, [this] { AtualizaBotoes(); });
    AcoesItem.PedeDesignacao = [this](qint64 Caixa, qint64 Usuario) {
        return DesignaTicket(sessao_, Caixa, Usuario, this);
    };
    AcoesItem.PedeCategoria = [this](qint64 IDItem) -> std::optional<qint64> {
        if (IDItem <= 0) {
            GerenciaCategorias(sessao_, this);
            return qint64(0);
        }
        return EscolheCategoriaItem(sessao_, IDItem, this);
    };
    ligaAcoesItemFaixa();
}

QList<TLinhaEmail> TfrmEmails::selecionadas() const {
    QList<TLinhaEmail> linhas;
    for (const int l : LinhasSelecionadas())
        linhas << visao_->Modelo().Linha(l);
    return linhas;
}

std::optional<TLinhaEmail> TfrmEmails::focada() const {
    const int l = LinhaFocada();
    if (l < 0)
        return std::nullopt;
    return visao_->Modelo().Linha(l);
}

int TfrmEmails::idPasta() const {
    const int p = visao_->PastaAtual();
    return visao_->Arvore().Valido(p) ? visao_->Arvore().Pasta(p).IDCaixa : 0;
}

bool TfrmEmails::habilitado(const char* Nome) {
    AtualizaBotoes();
    QAction* a = acoes_.value(QString::fromLatin1(Nome));
    return a && a->isEnabled() && a->isVisible();
}

void TfrmEmails::aplica(const TResultadoAcaoEmail& R) {
    for (const TLinhaEmail& l : R.Linhas) {
        const int i = visao_->Modelo().LinhaDoID(l.ID);
        if (i >= 0) {
            visao_->Modelo().Linha(i) = l;
            visao_->Modelo().LinhaMudou(i);
        }
    }
    if (!R.Saem.isEmpty()) {
        LimpaVisualizacao();
        Grid->setUpdatesEnabled(false);
        for (const qint64 id : R.Saem) {
            const int i = visao_->Modelo().LinhaDoID(id);
            if (i >= 0)
                visao_->RemoveLinha(i);
        }
        Grid->setUpdatesEnabled(true);
        // A linha que ficou com o foco fica também selecionada, como depois de um clique.
        QItemSelectionModel* selecao = Grid->selectionModel();
        const QModelIndex atual = Grid->currentIndex();
        if (selecao && atual.isValid() && !selecao->hasSelection())
            selecao->select(atual, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    AtualizaBotoes();
}

// O resultado de uma ação, aplicado só se a tela ainda mostra a pasta em que ela foi pedida (em
// outra pasta as linhas já são outras; a próxima leitura traz a pasta como ficou).
TAcoesEmail::TAplica TfrmEmails::naPasta() {
    const int pasta = visao_->PastaAtual();
    QPointer<TfrmEmails> eu(this);
    return [eu, pasta](const TResultadoAcaoEmail& R) {
        if (!eu)
            return;
        if (R.Categorias)
            eu->visao_->Modelo().Categorias = *R.Categorias;
        if (eu->visao_->PastaAtual() == pasta)
            eu->aplica(R);
        eu->Grid->viewport()->update();
    };
}

void TfrmEmails::FecharCaso() {
    if (habilitado("btnFecharCaso"))
        AcoesItem.FechaCasos(selecionadas(), naPasta());
}

void TfrmEmails::Apagar() {
    if (habilitado("btnApagar"))
        AcoesItem.Apaga(TipoPastaAtual(), selecionadas(), naPasta());
}

void TfrmEmails::Designar() {
    const auto f = focada();
    if (f && habilitado("btnDesignar"))
        AcoesItem.Designa(*f, idPasta(), naPasta());
}

void TfrmEmails::Comentarios() {
    const auto f = focada();
    if (!f || !habilitado("btnComentarios"))
        return;
    const qint64 id = f->ID;
    AcoesItem.Comenta(*f, [this, id](const QStringList& c) {
        // O painel de comentários mostra o novo na hora, se o item ainda é o da linha focada.
        const auto agora = focada();
        if (!agora || agora->ID != id)
            return;
        mmoComentarios->setPlainText(c.join(u'\n'));
        pnlComentarios->setVisible(!c.isEmpty());
    });
}

void TfrmEmails::Prioridade(const QString& Legenda) {
    if (!habilitado("btnPrioridade"))
        return;
    auto linhas = selecionadas();
    if (linhas.isEmpty())
        if (const auto f = focada())
            linhas << *f;
    AcoesItem.DefinePrioridade(linhas, Legenda, naPasta());
}

void TfrmEmails::Categorias() {
    QAction* a = acoes_.value(QStringLiteral("btnCategorias"));
    if (!a || !a->isVisible() || AcoesItem.Ocupado())
        return;
    const auto f = focada();
    AcoesItem.Categoriza(f ? &*f : nullptr, naPasta());
}

void TfrmEmails::EnviarAgora() {
    const auto f = focada();
    if (f && TipoPastaAtual() == TTipoPasta::Saida && habilitado("btnEnviarAgora"))
        AcoesItem.EnviaAgora(*f);
}

void TfrmEmails::AbrirCliente() {
    const auto f = focada();
    if (!f || !habilitado("btnAbrirCliente"))
        return;
    TSessaoCliente* sessao = &sessao_;
    AcoesItem.ClienteDaLinha(*f, [sessao](qint64 c) { sessao->Navega().AbreCliente(c); });
}

void TfrmEmails::AbrirTickets() {
    const auto f = focada();
    if (!f || !habilitado("btnAbrirTickets"))
        return;
    TSessaoCliente* sessao = &sessao_;
    const QString protocolo = QStringLiteral("{") + f->Protocolo + QStringLiteral("}");
    AcoesItem.ClienteDaLinha(
        *f, [sessao, protocolo](qint64 c) { sessao->Navega().AbreTicketsCliente(c, {protocolo}); });
}

void TfrmEmails::Acompanhar() {
    const auto f = focada();
    if (!f || !habilitado("btnAcompanhar"))
        return;
    TSessaoCliente* sessao = &sessao_;
    AcoesItem.AcompanhaCliente(*f, [sessao](bool) { sessao->Navega().AtualizaAcompanhamento(); });
}

void TfrmEmails::MenuEmailFocado(const QPoint& Onde) {
    if (!Grid->indexAt(Onde).isValid())
        return;
    AtualizaBotoes();
    QMenu mnuEmailFocado(this);
    mnuEmailFocado.setObjectName(QStringLiteral("mnuEmailFocado"));
    auto poe = [&](const char* nome, const QString& texto) {
        QAction* a = acoes_.value(QString::fromLatin1(nome));
        if (!a || !a->isVisible())
            return;
        QAction* item = mnuEmailFocado.addAction(a->icon(), texto);
        item->setEnabled(a->isEnabled());
        QObject::connect(item, &QAction::triggered, a, &QAction::trigger);
    };
    poe("btnResponder", acoes_.value(QStringLiteral("btnResponder"))->text().section(u' ', 0, 0));
    poe("btnEnviarAgora", QStringLiteral("Enviar Agora"));
    poe("btnFecharCaso", QStringLiteral("Fechar Caso"));
    mnuEmailFocado.addSeparator();
    poe("btnApagar", acoes_.value(QStringLiteral("btnApagar"))->text().section(QStringLiteral(" ["), 0, 0));
    poe("btnMarcarSPAM",
        acoes_.value(QStringLiteral("btnMarcarSPAM"))->text().section(QStringLiteral(" ["), 0, 0));
    mnuEmailFocado.addSeparator();
    poe("btnDesignar", QStringLiteral("Designar"));
    poe("btnComentarios", QStringLiteral("Comentários"));
    poe("btnCategorias", QStringLiteral("Categorias"));
    mnuEmailFocado.exec(Grid->viewport()->mapToGlobal(Onde));
}

void TfrmEmails::ligaAcoesItemFaixa() {
    auto liga = [this](const char* nome, void (TfrmEmails::*Metodo)()) {
        if (QAction* a = acoes_.value(QString::fromLatin1(nome)))
            connect(a, &QAction::triggered, this, [this, Metodo] { (this->*Metodo)(); });
    };
    liga("btnFecharCaso", &TfrmEmails::FecharCaso);
    liga("btnApagar", &TfrmEmails::Apagar);
    liga("btnDesignar", &TfrmEmails::Designar);
    liga("btnComentarios", &TfrmEmails::Comentarios);
    liga("btnCategorias", &TfrmEmails::Categorias);
    liga("btnEnviarAgora", &TfrmEmails::EnviarAgora);
    liga("btnAbrirCliente", &TfrmEmails::AbrirCliente);
    liga("btnAbrirTickets", &TfrmEmails::AbrirTickets);
    liga("btnAcompanhar", &TfrmEmails::Acompanhar);
    // "Definir Prioridade": as entradas do menu do botão ("Normal", "Urgente", "Crítico").
    if (QAction* p = acoes_.value(QStringLiteral("btnPrioridade")); p && p->menu()) {
        const QStringList nomes{QStringLiteral("btn3"), QStringLiteral("btn4"), QStringLiteral("btn5")};
        const auto entradas = p->menu()->actions();
        for (int i = 0; i < entradas.size(); ++i) {
            QAction* e = entradas[i];
            if (i < nomes.size())
                e->setObjectName(nomes[i]);
            connect(e, &QAction::triggered, this, [this, e] { Prioridade(e->text()); });
        }
    }
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Onde) { MenuEmailFocado(Onde); });
}

// ---------------------------------------------------------------------------------------------
// Supervisão, SPAM e lixeira

void TfrmEmails::ligaSupervisao() {
    SpamLixeira.UsaTrabalhos();
    LigaOcupado(this, *SpamLixeira.Trabalhos());
    Supervisao.UsaTrabalhos();
    LigaOcupado(this, *Supervisao.Trabalhos());
    connect(Supervisao.Trabalhos(), &TTrabalhos::OcupadoMudou, this, [this] { AtualizaBotoes(); });
    connect(SpamLixeira.Trabalhos(), &TTrabalhos::OcupadoMudou, this, [this] { AtualizaBotoes(); });
    Supervisao.PedeMotivo = [this](qint64 IDItem, TTicketHistoricoTipo Tipo) {
        return PedeComentario(sessao_, IDItem, Tipo, this);
    };
    SpamLixeira.Aguarde = [this](bool Liga) {
        setEnabled(!Liga);
        pnlAguarde->setVisible(Liga);
        if (Liga) {
            pnlAguarde->raise();
            pnlAguarde->move((width() - pnlAguarde->width()) / 2, (height() - pnlAguarde->height()) / 2);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    ligaSupervisaoFaixa();
    MostraPainelAuditoria();
}

void TfrmEmails::montaAuditoria() {
    pnlAuditoria = new QWidget;
    pnlAuditoria->setObjectName(QStringLiteral("pnlAuditoria"));
    auto* v = new QVBoxLayout(pnlAuditoria);
    v->setContentsMargins(0, 0, 0, 4);
    v->setSpacing(0);

    pnlAuditor = new QWidget;
    pnlAuditor->setObjectName(QStringLiteral("pnlAuditor"));
    pnlAuditor->setAutoFillBackground(true);
    pnlAuditor->setStyleSheet(
        QStringLiteral("#pnlAuditor { background: %1; }").arg(CorCss(sessao_.Cores.Amarelo)));
    pnlAuditor->setFixedHeight(30);
    auto* h = new QHBoxLayout(pnlAuditor);
    h->setContentsMargins(6, 2, 4, 2);
    auto* lb1 = new QLabel(QStringLiteral("Este e-mails está aguardando liberação para envio (Supervisão)"));
    lb1->setObjectName(QStringLiteral("lb1"));
    QFont f = lb1->font();
    f.setBold(true);
    lb1->setFont(f);
    h->addWidget(lb1, 1);
    const QString fa = QStringLiteral("FontAwesome");
    actAuditRejeitar = new QAction(QStringLiteral("Rejeitar [F2]"), this);
    actAuditRejeitar->setObjectName(QStringLiteral("actAuditRejeitar"));
    actAuditRejeitar->setIcon(widgets::fontGlyphIcon(fa, 0xf00d, QColor(0xc0, 0x20, 0x20)));
    actAuditRejeitar->setShortcut(QKeySequence(Qt::Key_F2));
    actAuditAceitar = new QAction(QStringLiteral("Aceitar [F3]"), this);
    actAuditAceitar->setObjectName(QStringLiteral("actAuditAceitar"));
    actAuditAceitar->setIcon(widgets::fontGlyphIcon(fa, 0xf00c, QColor(0x20, 0x90, 0x20)));
    actAuditAceitar->setShortcut(QKeySequence(Qt::Key_F3));
    for (QAction* a : {actAuditRejeitar, actAuditAceitar}) {
        // O atalho só age com o botão habilitado: a ação desabilitada não dispara.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(false);
        addAction(a);
    }
    btnAuditRejeitar = new QToolButton;
    btnAuditRejeitar->setObjectName(QStringLiteral("btnAuditRejeitar"));
    btnAuditRejeitar->setDefaultAction(actAuditRejeitar);
    btnAuditAceitar = new QToolButton;
    btnAuditAceitar->setObjectName(QStringLiteral("btnAuditAceitar"));
    btnAuditAceitar->setDefaultAction(actAuditAceitar);
    for (QToolButton* b : {btnAuditRejeitar, btnAuditAceitar}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        h->addWidget(b);
    }
    v->addWidget(pnlAuditor);

    pnlAuditado = new QWidget;
    pnlAuditado->setObjectName(QStringLiteral("pnlAuditado"));
    pnlAuditado->setStyleSheet(QStringLiteral("#pnlAuditado { background: %1; } QLabel { color: white; }")
                                   .arg(CorCss(sessao_.Cores.Vermelho)));
    auto* r = new QVBoxLayout(pnlAuditado);
    r->setContentsMargins(6, 3, 6, 3);
    r->setSpacing(2);
    lbAuditor = new QLabel;
    lbAuditor->setObjectName(QStringLiteral("lbAuditor"));
    lbAuditor->setFont(f);
    r->addWidget(lbAuditor);
    mmoMotivoRejeicao = new QTextEdit;
    mmoMotivoRejeicao->setObjectName(QStringLiteral("mmoMotivoRejeicao"));
    mmoMotivoRejeicao->setReadOnly(true);
    mmoMotivoRejeicao->setAcceptRichText(false);
    mmoMotivoRejeicao->setFrameShape(QFrame::NoFrame);
    mmoMotivoRejeicao->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoMotivoRejeicao->setStyleSheet(
        QStringLiteral("QTextEdit { background: %1; color: white; }").arg(CorCss(sessao_.Cores.Vermelho)));
    r->addWidget(mmoMotivoRejeicao, 1);
    v->addWidget(pnlAuditado, 1);
    pnlAuditoria->hide();

    // No alto do painel de leitura, acima do assunto.
    if (auto* l = qobject_cast<QVBoxLayout*>(pnl2->layout()))
        l->insertWidget(0, pnlAuditoria);

    // As cores do painel de leitura: comentários em verde claro.
    pnlComentarios->setStyleSheet(QStringLiteral("#pnlComentarios, QPlainTextEdit { background: %1; }")
                                      .arg(CorCss(sessao_.Cores.VerdeClaro)));

    pnlAguarde = new QLabel(QStringLiteral("Aguarde..."), this);
    pnlAguarde->setObjectName(QStringLiteral("pnlAguarde"));
    pnlAguarde->setAlignment(Qt::AlignCenter);
    pnlAguarde->setStyleSheet(QStringLiteral(
        "QLabel { font-weight: bold; font-size: 16px; background: white; border: 1px solid #2b579a; }"));
    pnlAguarde->resize(220, 70);
    pnlAguarde->hide();
}

void TfrmEmails::ligaSupervisaoFaixa() {
    connect(actAuditRejeitar, &QAction::triggered, this,
            [this] { AuditaEmail(TDecisaoAuditoria::Rejeitar); });
    connect(actAuditAceitar, &QAction::triggered, this, [this] { AuditaEmail(TDecisaoAuditoria::Aceitar); });
    if (QAction* a = acoes_.value(QStringLiteral("btnMarcarSPAM")))
        connect(a, &QAction::triggered, this, &TfrmEmails::MarcarSPAM);
    if (QAction* a = acoes_.value(QStringLiteral("btnApagarSPAM")))
        connect(a, &QAction::triggered, this, &TfrmEmails::ApagarSPAM);
    if (QAction* a = acoes_.value(QStringLiteral("btnLimparLixeira")))
        connect(a, &QAction::triggered, this, &TfrmEmails::LimparLixeira);

    // O painel acompanha a linha em foco e as mudanças da lista (pasta nova, linha mudada).
    const auto agenda = [this] { QTimer::singleShot(0, this, &TfrmEmails::MostraPainelAuditoria); };
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { MostraPainelAuditoria(); });
    TModeloEmails& m = visao_->Modelo();
    connect(&m, &QAbstractItemModel::modelReset, this, agenda);
    connect(&m, &QAbstractItemModel::rowsRemoved, this, agenda);
    connect(&m, &QAbstractItemModel::dataChanged, this, agenda);
}

bool TfrmEmails::pastaNaTela(TTipoPasta Tipo) const {
    return visao_->Arvore().Valido(visao_->PastaAtual()) && TipoPastaAtual() == Tipo;
}

void TfrmEmails::MostraPainelAuditoria() {
    const int l = LinhaFocada();
    auto mostra = [this](const TPainelAuditoria& p) {
        pnlAuditor->setVisible(p.AuditorVisivel);
        pnlAuditado->setVisible(p.AuditadoVisivel);
        actAuditRejeitar->setEnabled(p.Visivel && p.AuditorVisivel && !Supervisao.Ocupado());
        actAuditAceitar->setEnabled(p.Visivel && p.AuditorVisivel && !Supervisao.Ocupado());
        lbAuditor->setText(p.Cabecalho);
        mmoMotivoRejeicao->setPlainText(p.Motivo);
        pnlAuditoria->setFixedHeight(p.AuditorVisivel ? pnlAuditor->height() + 4 : 70);
        pnlAuditoria->setVisible(p.Visivel);
    };
    if (l < 0) {
        mostra(TPainelAuditoria{});
        return;
    }
    const TLinhaEmail& linha = visao_->Modelo().Linha(l);
    const qint64 id = linha.ID;
    // O motivo de uma rejeição chega depois: só vale se a linha focada ainda é a do item.
    Supervisao.MostraPainelAuditoria(linha.ID, linha.Status, linha.SituacaoAuditoria,
                                     pastaNaTela(TTipoPasta::Saida),
                                     [this, id, mostra](const TPainelAuditoria& p) {
                                         const int agora = LinhaFocada();
                                         if (agora >= 0 && visao_->Modelo().Linha(agora).ID == id)
                                             mostra(p);
                                     });
}

void TfrmEmails::AuditaEmail(TDecisaoAuditoria Decisao) {
    // Só com o painel do supervisor à vista e uma linha em foco.
    // (outra aba da tela na frente esconde o painel: a tecla não age).
    const int l = LinhaFocada();
    if (l < 0 || !actAuditAceitar->isEnabled() || !pnlAuditor->isVisible() || Supervisao.Ocupado())
        return;
    const qint64 id = visao_->Modelo().Linha(l).ID;
    Supervisao.AuditaEmail(id, Decisao, true, nullptr, [this, id](TResultadoAuditoria, int Nova) {
        // A linha pode ter mudado enquanto a janela do motivo estava aberta ou a decisão ia ao
        // servidor: só a linha do item, se ainda está na lista, recebe a nova situação.
        const int agora = visao_->Modelo().LinhaDoID(id);
        if (Nova >= 0 && agora >= 0) {
            TLinhaEmail& linha = visao_->Modelo().Linha(agora);
            linha.SituacaoAuditoria = Nova;
            if (Nova == tisaLiberado)
                linha.Status = tisNormal;
            visao_->Modelo().LinhaMudou(agora);
        }
        MostraPainelAuditoria();
    });
}

// ---------------------------------------------------------------------------------------------
// SPAM e lixeira

TLinhaSpam TfrmEmails::linhaSpam(int Linha) const {
    const TLinhaEmail& e = visao_->Modelo().Linha(Linha);
    TLinhaSpam l;
    l.ID = e.ID;
    l.IDTicket = e.IDTicket;
    l.Caixa = e.IDCaixa;
    l.EmailParaResposta = e.Cliente;
    l.Spam = e.Spam();
    l.Apagado = e.Apagado;
    return l;
}

QList<int> TfrmEmails::linhasEmOrdem() const {
    QList<int> linhas = LinhasSelecionadas();
    std::sort(linhas.begin(), linhas.end());
    return linhas;
}

void TfrmEmails::tiraLinhas(const QList<qint64>& IDs) {
    TVisaoEmails& v = *visao_;
    if (IDs.size() > kLinhasParaReler) {
        // A pasta lida de novo e a recontagem (num trabalho), em vez de milhares de linhas uma a uma.
        v.AtualizaTudo();
    } else {
        for (const qint64 id : IDs)
            v.RemoveLinha(v.Modelo().LinhaDoID(id));
    }
    LimpaVisualizacao();
    AtualizaBotoes();
}

void TfrmEmails::aplicaMarca(const TLinhaSpam& Linha) {
    TVisaoEmails& v = *visao_;
    const int l = v.Modelo().LinhaDoID(Linha.ID);
    if (l < 0)
        return;
    TLinhaEmail& e = v.Modelo().Linha(l);
    const bool lido = e.Lido;
    const int atendente = e.IDAtendente;
    e.Definicao = Linha.Spam ? int(tidSPAM) : int(tidNormal);
    if (!Linha.Spam && e.Localizacao == int(tilSPAM))
        e.Localizacao = tilEntrada;
    v.Modelo().LinhaMudou(l);
    if (pastaNaTela(TTipoPasta::Spam) && !Linha.Spam) {
        // Desmarcado na pasta de SPAM: volta à entrada da sua caixa; a linha sai daqui.
        v.RemoveLinha(l);
        for (const int p :
             {v.Arvore().PegaIndexPeloIDCaixa(int(Linha.Caixa) + DeslocamentoEntrada),
              atendente == v.IDUsuario() ? v.Arvore().PegaIndexPeloIDCaixa(int(Linha.Caixa)) : -1})
            if (v.Arvore().Valido(p) && v.Arvore().Pasta(p).Adiciona(Linha.ID, lido) && v.PastaMudou)
                v.PastaMudou(p);
        Q_EMIT v.ContadoresMudaram();
    }
}

void TfrmEmails::MarcaSPAMLinha(int Linha) {
    if (Linha < 0 || Linha >= visao_->Modelo().rowCount() || visao_->Modelo().Linha(Linha).Apagado)
        return;
    TLinhaSpam l = linhaSpam(Linha);
    SpamLixeira.MarcaSPAM(l, [this](const QList<TLinhaSpam>& Feitas) { aplicaMarcas(Feitas); });
}

void TfrmEmails::MarcarSPAM() {
    QList<TLinhaSpam> selecionadas;
    for (const int l : linhasEmOrdem())
        if (!visao_->Modelo().Linha(l).Apagado)
            selecionadas << linhaSpam(l);
    if (selecionadas.isEmpty())
        return;
    QAction* botao = acoes_.value(QStringLiteral("btnMarcarSPAM"));
    SpamLixeira.MarcaSelecionados(selecionadas, botao ? botao->text() : QString(),
                                  pastaNaTela(TTipoPasta::Spam),
                                  [this](const QList<TLinhaSpam>& Feitas) { aplicaMarcas(Feitas); });
}

void TfrmEmails::aplicaMarcas(const QList<TLinhaSpam>& Feitas) {
    // As linhas que não estão mais na lista (outra pasta na tela) ficam de fora em aplicaMarca.
    for (const TLinhaSpam& l : Feitas)
        aplicaMarca(l);
    AtualizaBotoes();
}

void TfrmEmails::ApagarSPAM() {
    TVisaoEmails& v = *visao_;
    if (v.Modelo().rowCount() == 0)
        return;
    if (pastaNaTela(TTipoPasta::Spam)) {
        QList<TLinhaSpam> selecionadas;
        for (const int l : linhasEmOrdem())
            selecionadas << linhaSpam(l);
        SpamLixeira.ApagaSPAMs(selecionadas, saemDaPasta());
        return;
    }
    QList<TLinhaSpam> todas;
    for (int l = 0; l < v.Modelo().rowCount(); ++l)
        todas << linhaSpam(l);
    SpamLixeira.MoveSPAMs(todas, saemDaPasta());
}

void TfrmEmails::LimparLixeira() {
    if (!pastaNaTela(TTipoPasta::Lixeira))
        return;
    QList<qint64> itens;
    for (const TLinhaEmail& l : visao_->Modelo().Linhas())
        itens << l.ID;
    SpamLixeira.LimpaLixeira(itens, saemDaPasta());
}

TSpamLixeira::TAplica TfrmEmails::saemDaPasta() {
    const int pasta = visao_->PastaAtual();
    return [this, pasta](const QList<qint64>& Saem) {
        // Em outra pasta as linhas já são outras: a próxima leitura traz a pasta como ficou.
        if (!Saem.isEmpty() && visao_->PastaAtual() == pasta)
            tiraLinhas(Saem);
    };
}
