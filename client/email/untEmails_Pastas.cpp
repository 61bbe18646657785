/*
 * Shows the folder tree as a bar of groups and links, reading captions and visibility from the
 * tree held by reference. Monta rebuilds the whole bar, while the Atualiza methods touch just what
 * is already there and so count on an earlier Monta. The bar uses the tree's own group and folder
 * indexes, so a click or a toggle goes back to the tree without a lookup.
 */
#include "client/email/untEmails_Pastas.h"

#include "platform/widgets/Glyphs.h"

#include <QMenu>
#include <QTreeWidget>

namespace {

char32_t GlifoDaPasta(TTipoPasta Tipo) {
    switch (Tipo) {
    case TTipoPasta::Spam:
        return 0xf05e;
    case TTipoPasta::Lixeira:
        return 0xf1f8;
    case TTipoPasta::Saida:
        return 0xf1d8;
    case TTipoPasta::Rascunhos:
        return 0xf044;
    default:
        return 0xf01c;
    }
}

} // namespace

TPainelPastas::TPainelPastas(TArvorePastas& Arvore, QWidget* Dono)
    : widgets::FolderBar(Dono), arvore_(Arvore) {
    setObjectName(QStringLiteral("NavBarPastas"));
    setMinimumWidth(180);
    resize(215, height());
    connect(this, &widgets::FolderBar::linkClicked, this, &TPainelPastas::PastaEscolhida);
    // The open state goes into the tree before the caption is asked for, so CaptionGrupo already
    // sees the new state.
    connect(this, &widgets::FolderBar::groupToggled, this, [this](int g, bool aberto) {
        if (g >= 0 && g < arvore_.Grupos().size()) {
            arvore_.Grupo(g).Expandido = aberto;
            setGroupCaption(g, arvore_.CaptionGrupo(g));
        }
    });
    tree()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree(), &QWidget::customContextMenuRequested, this, &TPainelPastas::menuPastas);
}

void TPainelPastas::menuPastas(const QPoint& Onde) {
    QMenu pmPastas;
    QAction* recolher = pmPastas.addAction(QStringLiteral("Recolher todos os grupos"));
    QAction* expandir = pmPastas.addAction(QStringLiteral("Expandir todos os grupos"));
    // exec blocks until the menu closes and gives null when it is dismissed; null matches neither
    // action, so the groups stay as they are.
    QAction* escolhida = pmPastas.exec(tree()->viewport()->mapToGlobal(Onde));
    if (escolhida == recolher || escolhida == expandir)
        for (int g = 0; g < groupCount(); ++g)
            setGroupExpanded(g, escolhida == expandir);
}

void TPainelPastas::Monta() {
    clear();
    for (int g = 0; g < arvore_.Grupos().size(); ++g) {
        addGroup(arvore_.CaptionGrupo(g), arvore_.Grupos()[g].Hint);
        for (int i : arvore_.Grupos()[g].Pastas) {
            const TInfoCaixa& p = arvore_.Pasta(i);
            // The link's id is the folder's index in the tree, not its place in the group;
            // AtualizaPasta finds the link again by that id.
            addLink(g, i, p.Caption(),
                    widgets::fontGlyphIcon(QStringLiteral("FontAwesome"), GlifoDaPasta(p.Tipo()),
                                           QColor(0x2b, 0x57, 0x9a)));
            setLinkVisible(i, p.Visivel());
        }
    }
    AtualizaGrupos();
}

void TPainelPastas::AtualizaPasta(int Indice) {
    if (!arvore_.Valido(Indice))
        return;
    const TInfoCaixa& p = arvore_.Pasta(Indice);
    setLinkCaption(Indice, p.Caption());
    setLinkVisible(Indice, p.Visivel());
}

void TPainelPastas::AtualizaPastas() {
    for (int i = 0; i < arvore_.Quantas(); ++i)
        AtualizaPasta(i);
}

void TPainelPastas::AtualizaGrupos() {
    // Bounded by both counts, since the bar has no groups yet before Monta runs.
    for (int g = 0; g < arvore_.Grupos().size() && g < groupCount(); ++g)
        setGroupCaption(g, arvore_.CaptionGrupo(g));
}
