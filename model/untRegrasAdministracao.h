// untRegrasAdministracao: o que quem não é administrador pode gravar nos cadastros de usuários e de
// grupos de acesso e nas configurações globais, além do direito da tela. Uma regra só, sem janela: a
// lógica das telas a confere antes de gravar (para a mensagem e o foco) e o servidor a confere em
// cada gravação de uma sessão de usuário, por qualquer rota (quem decide é ele).
//
// Para quem não é administrador:
// - usuários: não marca nem desmarca "Administrador", não grava nem apaga a linha de um
//   administrador (senão trocaria a senha dele e entraria como ele) e não troca o próprio grupo;
//   a senha de um usuário que ele pode gravar, ele grava;
// - grupos de acesso: não grava nem apaga o próprio grupo, e não libera num grupo um direito de
//   tela, uma permissão adicional ou um relatório que o seu grupo não tem (o que o grupo já tinha
//   fica);
// - configurações globais: grava quando o seu grupo tem AcessaConfigGlobal; apagar, só um
//   administrador.
// O administrador grava tudo; a regra do último administrador ativo fica com a tela de usuários.
#pragma once

#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"

#include <QString>

#include <functional>
#include <optional>

// Quem grava: o usuário, a marca de administrador e o seu grupo (nulo quando não tem).
struct TQuemGrava {
    qint64 ID = 0;
    bool Administrador = false;
    const TSQLGruposAcesso* Grupo = nullptr;
};

// Uma recusa: o texto para a pessoa e o campo que a tela foca (vazio: nenhum).
struct TRecusaRegra {
    QString Texto;
    QString Campo;
};

enum class TGravacaoCadastro { Inclui, Altera, Apaga };

// Usuários. Guardado: a linha como está (nulo na inclusão ou quando ela não existe mais); Nova: a
// linha como fica (nula na exclusão). GrupoDe lê um grupo de acesso pelo ID (falso: não há): com ele,
// quem não é administrador também não põe um usuário num grupo que dá o que o seu grupo não tem, nem
// dá uma senha nova a um usuário de um grupo assim (entraria como ele com mais direitos).
using TLeGrupo = std::function<bool(qint64 ID, TSQLGruposAcesso& Grupo)>;
std::optional<TRecusaRegra> RecusaGravacaoUsuario(const TQuemGrava& Quem, const TSQLUsuarios* Guardado,
                                                  const TSQLUsuarios* Nova, const TLeGrupo& GrupoDe = {});

// Se o grupo Outro dá um direito de tela, uma permissão adicional ou um relatório que Meu não dá.
bool GrupoDaMaisQue(const TSQLGruposAcesso& Outro, const TSQLGruposAcesso& Meu);

// O próprio grupo (pelo ID da linha), conferido na hora pela tela antes de tudo.
std::optional<TRecusaRegra> RecusaGrupoProprio(const TQuemGrava& Quem, qint64 IDGrupo);

// Grupos de acesso, como RecusaGravacaoUsuario; NomeTela dá o nome de uma tela para a mensagem
// (sem ele, o número).
std::optional<TRecusaRegra> RecusaGravacaoGrupo(const TQuemGrava& Quem, const TSQLGruposAcesso* Guardado,
                                                const TSQLGruposAcesso* Novo,
                                                const std::function<QString(int)>& NomeTela = {});

// As configurações globais.
std::optional<TRecusaRegra> RecusaGravacaoConfigGlobal(const TQuemGrava& Quem, TGravacaoCadastro Tipo);

// As telas que um texto de direitos cita ("<" + número + "@"), uma vez cada, na ordem do texto.
QList<int> TelasDoTexto(const QString& AcessaTelas);
