/*
 * Ties the members of TSQLMensagens to the column names of the table Mensagens in a single
 * definition.
 */
#include "tarvo/dbMensagens.h"

const orm::TableDef& TSQLMensagens::Def() {
    using C = TSQLMensagens;
    // Built on the first call and shared by later ones; C++ runs this initialiser once even when
    // threads arrive together. The Arquivo column is not listed, so a loaded record comes without
    // its compressed file, which TBNMLogica::AbreRegistro fetches with PegaBlob. The names Tipo
    // and IDWeb are also written as text in the queries of untBNMLogica.cpp, so a rename here has
    // to be made there too.
    static const orm::TableDef d = orm::makeTable<C>("TSQLMensagens", "Mensagens",
                                                     {
                                                         orm::field<&C::Tipo>("Tipo"),
                                                         orm::field<&C::Solucao>("Solucao"),
                                                         orm::field<&C::Versao>("Versao"),
                                                         orm::field<&C::Validade>("Validade"),
                                                         orm::field<&C::UF>("UF"),
                                                         orm::field<&C::CNPJ>("CNPJ"),
                                                         orm::field<&C::Cognitivo>("Cognitivo"),
                                                         orm::field<&C::UsaNFe>("UsaNFe"),
                                                         orm::field<&C::UsaNFC>("UsaNFC"),
                                                         orm::field<&C::UsaNFS>("UsaNFS"),
                                                         orm::field<&C::UsaCupom>("UsaCupom"),
                                                         orm::field<&C::Intervalo>("Intervalo"),
                                                         orm::field<&C::Hint>("Hint"),
                                                         orm::field<&C::Prioridade>("Prioridade"),
                                                         orm::field<&C::IDWeb>("IDWeb"),
                                                         orm::field<&C::Visualizado>("Visualizado"),
                                                     });
    return d;
}
