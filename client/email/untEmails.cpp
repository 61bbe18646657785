#include "client/email/untEmails.h"

#include "common/untFuncoesGerais.h"
#include "common/untFuncoesInterface.h"
#include "platform/widgets/ColumnState.h"
#include "platform/widgets/FolderBar.h"
#include "platform/widgets/Glyphs.h"
#include "platform/widgets/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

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

} // namespace

TfrmEmails::TfrmEmails(TSessaoCliente& Sessao, QWidget* Dono)
    : TfrmBase(Sessao, IDTelaEmails, Dono), visao_(std::make_unique<TVisaoEmails>(Sessao)) {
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
    direita->addWidget(findChild<QWidget*>(QStringLiteral("pnl2")));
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
        if (l >= 0 && !visao_->Modelo().Linha(l).Lido)
            visao_->MarcaLido(l, true);
    });
    connect(&tmrMaisInfoItem, &QTimer::timeout, this, [this] { mostraMaisInfo(); });

    visao_->PastaMudou = [this](int i) { atualizaPasta(i); };
    visao_->LinhaFlagada = [this](int l) {
        if (l == LinhaFocada())
            AtualizaBotoes();
    };
    connect(visao_.get(), &TVisaoEmails::ContadoresMudaram, this, [this] { atualizaGrupos(); });

    LimpaVisualizacao();
    CriaCaixas();
    AjustaRibbon();
    visao_->CarregaCategorias();
    // Colunas: a disposição salva, quando houver.
    carregandoColunas_ = true;
    QStringList nomes;
    for (const auto& c : TModeloEmails::ColunasPadrao())
        nomes << c.Nome;
    widgets::restoreColumnState(Grid->header(), nomes, PathAppData() + QStringLiteral("cfg_treelist.ini"));
    if (Grid->header()->isSortIndicatorShown() || Grid->header()->sortIndicatorSection() >= 0)
        proxy_->sort(Grid->header()->sortIndicatorSection(), Grid->header()->sortIndicatorOrder());
    carregandoColunas_ = false;
    LigaComposicao();
    LigaAcoesItem(*this, sessao_);
    LigaSupervisaoSpam();
    AtualizaBotoes();
    QApplication::restoreOverrideCursor();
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
        if (AdicionaFavorita(sessao_, visao_->Arvore().Pasta(p).IDCaixa) == TResultadoFavorita::JaExiste)
            Mensagem(QStringLiteral("A caixa selecionada já consta nas favoritas!"),
                     QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        carregaFavoritas();
    });
    connect(acoes_[QStringLiteral("btnFavoritos_Del")], &QAction::triggered, this, [this] {
        if (Mensagem(QStringLiteral("Confirma a exclusão desta caixa dos favoritos?"),
                     QStringLiteral("Confirme"), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        ApagaFavorita(sessao_, favoritoClicado_);
        carregaFavoritas();
    });
}

void TfrmEmails::montaRibbon() {
    Ribbon = new widgets::Ribbon(this);
    Ribbon->setObjectName(QStringLiteral("Ribbon"));
    auto a = [this](const char* n) { return acoes_.value(QString::fromLatin1(n)); };
    tabPastas = Ribbon->addTab(QStringLiteral("Pastas"));
    tabResposta = Ribbon->addTab(QStringLiteral("Resposta"));
    tabRespostasProntas = Ribbon->addTab(QStringLiteral("Respostas Prontas / Base de Conhecimento"));
    tabFavoritos = Ribbon->addTab(QStringLiteral("Caixas Favoritas"));

    widgets::RibbonGroup* g = Ribbon->addGroup(tabPastas, QStringLiteral("E-mail"));
    g->addLarge(a("btnAtualizar"));
    g->addSeparator();
    g->addLarge(a("btnResponder"));
    g->addSmall(a("btnFecharCaso"));
    g->addSmall(a("btnApagar"));
    g->addSmall(a("btnEncaminhar"));
    g->addSeparator();
    g->addSmall(a("btnDesignar"));
    g->addSmall(a("btnComentarios"));
    g->addSmall(a("btnCategorias"));
    g->addSmall(a("btnPrioridade"));
    g->addSeparator();
    g->addSmall(a("btnHistorico"));
    g->addSmall(a("btnLimparLixeira"));
    g = Ribbon->addGroup(tabPastas, QStringLiteral("SPAM"));
    g->addSmall(a("btnMarcarSPAM"));
    g->addSmall(a("btnApagarSPAM"));
    g = Ribbon->addGroup(tabPastas, QStringLiteral("Outras Opções"));
    g->addSmall(a("btn2"));
    g->addSmall(a("btnAbrirTickets"));
    g->addSmall(a("btnNovoEmail"));

    g = Ribbon->addGroup(tabResposta, QStringLiteral("Mensagem"));
    g->addLarge(a("btnEnviarEmail"));
    g->addSmall(a("btnRespondeSemFechar"));
    g->addSmall(a("btnSalvarRascunho"));
    g->addSmall(a("btn1"));
    Ribbon->addGroup(tabResposta, QStringLiteral("Assinaturas"))->addLarge(a("btnInsereAssinatura"));
    Ribbon->addGroup(tabResposta, QStringLiteral("Editar"))->addLarge(a("btnOrtografia"));
    Ribbon->addGroup(tabResposta, QStringLiteral("Tela"))->addLarge(a("btnFechar"));

    g = Ribbon->addGroup(tabRespostasProntas, QStringLiteral("Respostas / Base"));
    g->addLarge(a("btnConsultar"));
    g->addLarge(a("btnTudo"));
    Ribbon->addGroup(tabRespostasProntas, QStringLiteral("Mais usadas"))->addLarge(a("btnInserirMaisUsada"));

    g = Ribbon->addGroup(tabFavoritos, QStringLiteral("Favoritas"));
    rgiFavoritos = new QListWidget;
    rgiFavoritos->setObjectName(QStringLiteral("rgiFavoritos"));
    rgiFavoritos->setFlow(QListView::LeftToRight);
    rgiFavoritos->setWrapping(true);
    rgiFavoritos->setMinimumWidth(420);
    rgiFavoritos->setSpacing(2);
    g->addWidget(rgiFavoritos);
    g = Ribbon->addGroup(tabFavoritos, QStringLiteral("Gerenciar"));
    g->addLarge(a("btnFavoritos_Add"));
    g->addLarge(a("btnFavoritos_Del"));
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
    auto* pnl2 = new QWidget;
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
    pnlAnexos = new QScrollArea;
    pnlAnexos->setObjectName(QStringLiteral("pnlAnexos"));
    pnlAnexos->setWidgetResizable(true);
    pnlAnexos->setFrameShape(QFrame::NoFrame);
    pnlAnexos->setFixedHeight(26);
    pnlAnexos->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pnlAnexos->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
}

void TfrmEmails::FormShow() {
    TfrmBase::FormShow();
    carregaFavoritas();
}

void TfrmEmails::CriaCaixas() {
    visao_->CriaCaixas();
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TInfoCaixa& p = visao_->Arvore().Pasta(Indice);
    const TTipoPasta t = p.Tipo();
    visao_->MostraPasta(Indice);
    NavBarPastas->setCurrentLink(Indice);
    Grid->setColumnHidden(TModeloEmails::Grid_Spam, t == TTipoPasta::Spam || t == TTipoPasta::Saida);
    Grid->setColumnHidden(TModeloEmails::grid_CaixaNome,
                          t == TTipoPasta::Caixa || t == TTipoPasta::EntradaCompleta);
    Grid->setColumnHidden(TModeloEmails::Grid_Auditar, t != TTipoPasta::Saida);
    Grid->setColumnHidden(TModeloEmails::grid_Usuario, t == TTipoPasta::Caixa);
    Grid->setColumnHidden(TModeloEmails::Grid_CategoriaCor, false);
    QApplication::restoreOverrideCursor();
    AtualizaBotoes();
}

void TfrmEmails::atualiza() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int linha = visao_->Atualiza(idFocado_);
    for (int i = 0; i < visao_->Arvore().Quantas(); ++i)
        atualizaPasta(i);
    LimpaVisualizacao();
    if (linha >= 0)
        FocaLinha(linha);
    QApplication::restoreOverrideCursor();
    AtualizaBotoes();
}

void TfrmEmails::TrataMensagemInterna(const QString& Valor) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    visao_->TrataMensagemInterna(Valor);
    QApplication::restoreOverrideCursor();
    Grid->viewport()->update();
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
        if (QToolButton* b = Ribbon->findChild<QToolButton*>(nome))
            b->setVisible(estado.Visivel);
    }
    const bool tudo = sessao_.AcessaTela(11);
    acoes_[QStringLiteral("btnTudo")]->setEnabled(tudo);
    acoes_[QStringLiteral("btnConsultar")]->setEnabled(tudo && pcPrincipal->currentIndex() > 0);
    acoes_[QStringLiteral("btnCategorias")]->setVisible(sessao_.AcessaTela(13));
    if (QToolButton* b = Ribbon->findChild<QToolButton*>(QStringLiteral("btnCategorias")))
        b->setVisible(sessao_.AcessaTela(13));
    acoes_[QStringLiteral("btnFavoritos_Add")]->setEnabled(
        visao_->Arvore().Valido(visao_->PastaAtual()) &&
        visao_->Arvore().Pasta(visao_->PastaAtual()).IDCaixa > 0);
    if (!favoritoClicado_)
        acoes_[QStringLiteral("btnFavoritos_Del")]->setEnabled(false);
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
    pnlAnexos->hide();
    pnlComentarios->hide();
    mmoEmail->clear();
    anexos_.clear();
    if (QWidget* w = pnlAnexos->takeWidget())
        w->deleteLater();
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
    const QStringList comentarios = CarregaComentarios(sessao_, visao_->Modelo().Linha(l).ID);
    mmoComentarios->setPlainText(comentarios.join(u'\n'));
    pnlComentarios->setVisible(!comentarios.isEmpty());
    if (!anexos_.isEmpty())
        mostraAnexos(anexos_);
}

void TfrmEmails::mostraAnexos(const QList<TAnexoItem>& Anexos) {
    auto* faixa = new QWidget;
    auto* h = new QHBoxLayout(faixa);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    for (const TAnexoItem& a : Anexos) {
        auto* lb = new QLabel;
        if (a.Disponivel()) {
            lb->setText(QStringLiteral("<a href=\"#\">%1 (%2)</a>")
                            .arg(a.Nome.toHtmlEscaped(), FormataTamanho(double(a.Tamanho))));
            lb->setCursor(Qt::PointingHandCursor);
            lb->setToolTip(a.Caminho);
            connect(lb, &QLabel::linkActivated, this, [this, a, lb] { menuAnexo(a, QCursor::pos()); });
        } else {
            lb->setText(a.Nome + QStringLiteral(" (indisponível)"));
            lb->setEnabled(false);
            lb->setTextFormat(Qt::PlainText);
        }
        h->addWidget(lb);
    }
    h->addStretch();
    pnlAnexos->setWidget(faixa);
    pnlAnexos->show();
}

void TfrmEmails::menuAnexo(const TAnexoItem& Anexo, const QPoint& Onde) {
    QMenu mnuAnexos;
    QAction* abrir = mnuAnexos.addAction(QStringLiteral("Abrir Anexo"));
    QAction* salvar = mnuAnexos.addAction(QStringLiteral("Salvar Anexo"));
    QAction* todos = mnuAnexos.addAction(QStringLiteral("Salvar Todos"));
    QAction* escolhida = mnuAnexos.exec(Onde);
    QString erro;
    if (escolhida == abrir) {
        erro = AbreAnexo(Anexo);
    } else if (escolhida == salvar) {
        const QString pasta = AbrePasta();
        if (!pasta.isEmpty()) {
            const QString destino = AddSlash(pasta) + QFileInfo(Anexo.Caminho).fileName();
            if (!QFileInfo::exists(destino))
                erro = SalvaAnexo(Anexo, destino);
        }
    } else if (escolhida == todos) {
        const QString pasta = AbrePasta();
        if (!pasta.isEmpty()) {
            QStringList erros;
            SalvaTodosAnexos(anexos_, pasta, &erros);
            erro = erros.join(u'\n');
        }
    }
    if (!erro.isEmpty())
        Mensagem(erro, QStringLiteral("Atenção"), MB_OK | MB_ICONWARNING);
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
    QToolButton* botao = Ribbon->findChild<QToolButton*>(QStringLiteral("btnHistorico"));
    menu.exec(botao ? botao->mapToGlobal(QPoint(0, botao->height())) : QCursor::pos());
}

void TfrmEmails::carregaFavoritas() {
    rgiFavoritos->clear();
    for (const TFavorita& f : CarregaFavoritas(sessao_)) {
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
                visao_->InverteLido(l);
                tmrLido.stop();
            }
            return true;
        }
    }
    return TfrmBase::eventFilter(Objeto, Evento);
}
