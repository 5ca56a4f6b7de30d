// The descriptor file: key mode M (1 byte), key length L (1 byte), L key bytes when M is not 0,
// then the RC4-encrypted token blob. With M = 0 the key is the MD5 of an authorisation code that
// the user types. The file is deleted only once its token is in the store and the store is saved.
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "otp/rc4.h"
#include "otp/secure_memory.h"
#include "store/data_directory.h"
#include "store/regular_file.h"
#include "store/token_blob.h"
#include "store/token_store.h"

namespace zentrova {

DescriptorDecodeResult DecodeDescriptorFile(const std::filesystem::path& file,
                                            const std::filesystem::path& dataDirectory,
                                            const AuthorizationCodePrompt& askForCode) {
    FileContents contents = ReadRegularFile(file, kMaxDescriptorFileBytes);
    if (contents.problem != FileProblem::None) {
        DescriptorDecodeResult result;
        result.problem = DescriptorProblem::Missing;
        return result;
    }
    return DecodeDescriptorBytes(contents.bytes, dataDirectory, askForCode);
}

DescriptorDecodeResult DecodeDescriptorBytes(std::string& contents,
                                             const std::filesystem::path& dataDirectory,
                                             const AuthorizationCodePrompt& askForCode) {
    DescriptorDecodeResult result;
    auto ended = [&result](DescriptorProblem problem) {
        result.problem = problem;
        return result;
    };
    // The key, the decrypted token and its seed pass through these bytes.
    ScopedWipe bytesWipe(contents);
    if (contents.size() < 2) {
        return ended(DescriptorProblem::Undecodable);
    }
    auto* bytes = reinterpret_cast<uint8_t*>(contents.data());
    const std::size_t size = contents.size();
    const uint8_t keyMode = bytes[0];
    const std::size_t keyLength = bytes[1];
    std::size_t blobOffset = 2;

    if (keyMode == 0) {
        // A key length beside a typed code is no descriptor this program wrote.
        if (keyLength != 0) {
            return ended(DescriptorProblem::Undecodable);
        }
        std::optional<std::string> code;
        if (askForCode) {
            code = askForCode();
        }
        if (!code) {
            return ended(DescriptorProblem::Cancelled);  // the file stays for the next start
        }
        ScopedWipe codeWipe(*code);
        DecryptTokenBlob(*code, bytes + blobOffset, size - blobOffset);
    } else {
        // RC4 has no empty key, and the key must be in the file.
        if (keyLength == 0 || keyLength > size - blobOffset) {
            return ended(DescriptorProblem::Undecodable);
        }
        Rc4State state;
        Rc4Init(bytes + blobOffset, keyLength, state);
        blobOffset += keyLength;
        Rc4Crypt(bytes + blobOffset, size - blobOffset, state);
        Wipe(state);
    }

    result.record = ZeroedTokenRecord();
    if (!DecodeTokenBlobAndWriteIcon(bytes + blobOffset, size - blobOffset, result.record,
                                     dataDirectory, &result.refusedField)) {
        // A wrong code lands here too.
        return ended(result.refusedField != BlobField::None ? DescriptorProblem::FieldTooLong
                                                            : DescriptorProblem::Undecodable);
    }
    result.record.status = 1;
    return result;
}

void RemoveUnownedIcon(const std::filesystem::path& dataDirectory, const TokenRecord& record) {
    RemoveIconFile(dataDirectory, TextField(record.iconPath));
}

}  // namespace zentrova
