// untFaixaAnexosLogica: as cópias de arquivos da faixa de anexos (abrir, salvar um, salvar todos),
// sem a janela. Cada cópia roda num trabalho do mecanismo único, presa ao dono: a janela nunca
// espera o disco ou a pasta de rede dos arquivos, e uma faixa destruída antes da volta não recebe
// nada.
#pragma once

#include "common/untAnexos.h"

#include <QObject>
#include <QString>

#include <functional>

// Roda Trabalho (uma cópia de arquivos) numa thread de trabalho, só com o que recebeu por valor, e
// Volta na thread de Dono com o que ele devolveu; depois que Dono acabou, nada volta.
void RodaCopia(QObject* Dono, std::function<QString()> Trabalho, std::function<void(const QString&)> Volta);
// A cópia particular de um anexo para abrir (common/untAnexos), para a thread de trabalho: o caminho
// da cópia, ou "!" e a recusa ou o erro.
QString CopiaParaAbrir(const TAnexoItem& Anexo);
// "Salvar Todos" na pasta (para a thread de trabalho): os erros, um por linha ("" quando não houve).
QString SalvaTodosNaPasta(const QList<TAnexoItem>& Anexos, const QString& Pasta);
