# Signatures and digests of updates through OpenSSL's libcrypto.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
target_link_libraries(Platform PUBLIC OpenSSL::Crypto)
