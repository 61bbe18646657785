// untFuncoesServidor: rotinas que só o servidor usa (cópias de segurança, restauração, módulo de
// relatórios, console SQL).
#pragma once

#include <QString>
#include <QStringList>

// Grava em Destino um arquivo zip novo com cada arquivo da lista pelo nome simples (sem pasta;
// uma entrada de mesmo nome é trocada pela última). O arquivo é escrito uma vez, no fim; um zip
// que já exista em Destino é substituído. Lança std::runtime_error numa falha.
void CompactarArquivos(const QStringList& Arquivos, const QString& Destino);

// true quando algum caractere de Caracteres aparece em Texto; false para Caracteres vazio.
bool ContemCaracteres(const QString& Texto, const QString& Caracteres);

// false para Texto vazio (a lista fica como está). Senão, com Limpar, esvazia a lista; depois
// corta o texto em cada espaço e acrescenta as partes na ordem, inclusive as vazias entre dois
// espaços seguidos; a última parte só entra quando não é vazia. true.
bool ParseWords(const QString& Texto, QStringList& Lista, bool Limpar);

// Tira os CR e troca cada LF por um espaço; guarda o resultado em Texto e o devolve.
QString TiraCRLF(QString& Texto);

// Tamanho para exibição: acima de 1024³ em GB, acima de 1024² em MB, acima de 1024 em KB, senão
// em bytes, sempre com o formato "#.##" (vírgula decimal; zero não mostra número: " bytes").
QString FormataTamanhoArquivo(qint64 Tamanho);

// Tabelas do banco do servidor, na ordem do banco. Com Filtrar, ficam de fora as de
// NomesTabelasProtegidas e as que têm "PIVOT" no nome.
QStringList PegaNomeTabelas(bool Filtrar);
