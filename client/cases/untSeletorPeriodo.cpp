/*
 * Keeps a period combo and two date fields in step with a TPeriodoTela owned by the caller, held
 * by reference, so it must outlive the widget. Choices by the person and by code both pass through
 * aplica, which recalculates the dates. Only the person's actions emit Mudou; the setters stay
 * silent.
 */
#include "client/cases/untSeletorPeriodo.h"
#include "platform/widgets/DateEdit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

TSeletorPeriodo::TSeletorPeriodo(TPeriodoTela& Datas, const QString& Rotulo, QWidget* Dono)
    : QWidget(Dono), datas_(Datas) {
    setObjectName(QStringLiteral("SeletorPeriodo"));
    auto* f = new QFormLayout(this);
    f->setContentsMargins(0, 0, 0, 0);
    cbbPeriodo = new QComboBox(this);
    cbbPeriodo->setObjectName(QStringLiteral("cbbPeriodo"));
    cbbPeriodo->addItems(ItensPeriodo());
    f->addRow(Rotulo, cbbPeriodo);
    auto* linha = new QHBoxLayout;
    edtDataI = new widgets::DateEdit(QDate::currentDate(), this);
    edtDataI->setObjectName(QStringLiteral("edtDataI"));
    edtDataF = new widgets::DateEdit(QDate::currentDate(), this);
    edtDataF->setObjectName(QStringLiteral("edtDataF"));
    linha->addWidget(new QLabel(QStringLiteral("Data Inicial"), this));
    linha->addWidget(edtDataI);
    linha->addWidget(new QLabel(QStringLiteral("Data Final"), this));
    linha->addWidget(edtDataF);
    f->addRow(linha);
    for (QDateEdit* e : {edtDataI, edtDataF}) {
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        e->setCalendarPopup(true);
        e->setMinimumWidth(125);
        // Fires on Enter or focus loss, not on setDate, so dates set by code never emit Mudou from
        // here.
        connect(e, &QDateEdit::editingFinished, this, [this] {
            datas_.Inicio = edtDataI->date();
            datas_.Fim = edtDataF->date();
            Q_EMIT Mudou();
        });
    }
    connect(cbbPeriodo, &QComboBox::currentIndexChanged, this, [this](int Periodo) {
        if (mudando_)
            return;
        aplica(Periodo);
        // An editable period emits nothing yet; the signal waits until a date edit is finished.
        if (!DatasEditaveis(Periodo))
            Q_EMIT Mudou();
    });
}

int TSeletorPeriodo::Escolha() const {
    // With nothing selected the index is -1, which is read as pHoje.
    return cbbPeriodo->currentIndex() < 0 ? pHoje : cbbPeriodo->currentIndex();
}

void TSeletorPeriodo::aplica(int Periodo) {
    edtDataI->setEnabled(DatasEditaveis(Periodo));
    edtDataF->setEnabled(DatasEditaveis(Periodo));
    datas_.Inicio = edtDataI->date();
    datas_.SetaPeriodo(Periodo, QDate::currentDate());
    edtDataI->setDate(datas_.Inicio);
    edtDataF->setDate(datas_.Fim);
}

void TSeletorPeriodo::SetaEscolha(int Periodo) {
    mudando_ = true;
    cbbPeriodo->setCurrentIndex(Periodo);
    mudando_ = false;
    // Called directly because mudando_ silenced the combo's handler, which would not run anyway
    // for an unchanged index.
    aplica(Escolha());
}

void TSeletorPeriodo::SetaPeriodoLivre(const QDate& DataI, const QDate& DataF) {
    // Must come first: aplica rewrites both dates, and the lines below then replace them.
    SetaEscolha(pPersonalizado);
    edtDataI->setDate(DataI);
    edtDataF->setDate(DataF);
    datas_.Inicio = DataI;
    datas_.Fim = DataF;
}

void TSeletorPeriodo::PoeNoDia(const QDate& Dia) {
    SetaPeriodoLivre(Dia, Dia);
}
