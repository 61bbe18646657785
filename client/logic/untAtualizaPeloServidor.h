// untAtualizaPeloServidor: a atualização do cliente pelo servidor, quando a conferência de versão
// do início acha um servidor de outra compilação e o agente aceita procurar uma versão nova.
//
// O servidor guarda na pasta do seu programa o cliente novo ("VDesk_Cliente.exe", o programa do
// cliente para este sistema) e a assinatura dele ("VDesk_Cliente.exe.sig": a versão e a assinatura
// Ed25519 do arquivo com a versão, feita com a chave privada de quem publica a versão;
// scripts/assina-versao.sh). O cliente baixa os dois por PegaArquivoDoServidor e só aceita o
// programa quando a assinatura confere com a chave pública instalada ao lado do programa
// ("VDesk_Cliente.pub") e a versão é mais nova que a sua. Um zip só vale com uma única entrada,
// com o nome esperado e dentro do tamanho máximo. O programa novo é gravado ao lado do atual,
// levado ao disco e renomeado por cima dele: a cada instante há um programa inteiro, o velho ou o
// novo. Então o programa recomeça pelo arquivo novo. Qualquer recusa deixa o programa como está.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Tdm;

// O nome do programa do cliente no servidor, o da assinatura e o da chave pública.
QString ArquivoAtualizacaoCliente();
QString ArquivoAssinaturaAtualizacao();
QString ArquivoChavePublicaAtualizacao();

struct TOpcoesAtualizacao {
    QString Programa;     // o arquivo do programa em execução (o que é trocado)
    QString VersaoAtual;  // "1.0.0.<n>": só uma versão maior é aceita
    QString ChavePublica; // o arquivo da chave pública
    qint64 TamanhoMaximo = qint64(256) * 1024 * 1024;
};

// O programa em execução, o seu build e a chave ao lado dele.
TOpcoesAtualizacao OpcoesAtualizacaoPadrao();

// O texto que a assinatura cobre: o nome do arquivo, a versão e o SHA-512 do programa.
QByteArray TextoAssinadoAtualizacao(const QString& Versao, const QByteArray& Programa);

// O programa de um zip baixado: só quando o zip tem uma única entrada, com o nome esperado e
// dentro do tamanho máximo; senão nullopt, com o motivo.
std::optional<QByteArray> ProgramaDoZip(const QString& ArquivoZip, qint64 Maximo, QString* Motivo);

// Compara duas versões "a.b.c.d" número a número; nullopt quando uma delas não é desse formato.
std::optional<int> ComparaVersoes(const QString& A, const QString& B);

// Baixa, confere, troca o programa e recomeça. Volta só quando um erro inesperado aconteceu
// (falso, depois de mostrá-lo); os outros caminhos terminam o processo: com as mensagens "O
// Servidor não achou uma versão mais recente !!" ou "Não foi possível buscar uma versão mais
// recente !!" (o programa fica como estava), ou com o recomeço pela versão nova.
bool AtualizaPeloServidor(Tdm& Dm, const TOpcoesAtualizacao& Opcoes);
