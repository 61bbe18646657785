// untLayoutPadrao: o layout que o designer mostra para um relatório ainda sem template, com os
// componentes nomeados que os estilos de cores do serviço de relatórios pintam (cabeçalho,
// rodapé, sub-relatório de título).
#pragma once

#include "platform/report/Layout.h"

#include <QStringList>

// Pipeline e campos dos seis dados da banda de detalhe (e títulos das seis colunas); sem campos,
// "Campo1" a "Campo6" e os títulos "Campo 1" a "Campo 6".
report::Layout LayoutPadrao(const QString& Pipeline = QString(), const QStringList& Campos = QStringList());
