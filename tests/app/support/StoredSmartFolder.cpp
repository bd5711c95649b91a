#include "tests/app/support/StoredSmartFolder.h"

#include "core/model/MappingRule.h"
#include "core/rules/RuleToken.h"
#include "core/storage/MappingRepository.h"

namespace corvane::testing {

MappingRecord storeSmartFolder(const std::shared_ptr<DatabasePool>& pool, const std::string& name,
                               const std::optional<std::filesystem::path>& outputFolder) {
    const LabelRecord label{"ada@example.com", "Label_" + name, name, "user", std::nullopt};
    MappingRecord mapping;
    mapping.id = MappingIdentity::stableId(label.accountId, label.labelId);
    mapping.ruleJSON = RuleToken::encodedRule({RuleToken(label)});
    mapping.displayName = name;
    mapping.providerItemId = MappingIdentity::legacyProviderItemId(mapping.id);
    mapping.layout = "markdownFiles";
    mapping.materializationPolicy = "onOpen";
    mapping.status = "active";
    if (outputFolder) {
        mapping.outputPath = outputFolder->string();
    }
    mapping.attachmentsMode = "metadataOnly";
    mapping.messageFormat = "markdown";
    MappingRepository(pool).upsert(mapping);
    return mapping;
}

} // namespace corvane::testing
