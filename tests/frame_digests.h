#pragma once
// The pinned digests of tests/test_frame_digests.cpp, as it writes them
// with KORV_WRITE_DIGESTS=1 (see there). Do not edit by hand.

#include <cstdint>

// Frames each part draws in the whole show with the committed tune.
inline constexpr int kShowFrames[4] = {1509, 1647, 1020, 1176};

// Digests of every kDigestBlock frames of each part run alone.
inline constexpr uint64_t kPart1Digests[] = {
    0x3b64fdb9e192bda2u, 0xfed229573032e2abu, 0xd6bb041a3a3a5006u,
    0x5cdc8ac6a29cb5f6u, 0x69258ff904694987u, 0xbed4a60737409a9cu,
    0x504ed3f77a868731u, 0x4f2506ab7b7be66du, 0x27cd525293a41ef0u,
    0x38cae399d02ad81bu, 0x741f44d04dcd8d81u, 0x562472a4d6a70e3du,
    0x461d09d577797962u, 0x64cd191f7eefdbddu, 0x3e17d478792e83deu,
    0x57538dfc1277acdbu, 0xd536f2cda1a103f4u, 0xb18dd41c7675e77fu,
    0x7346bccc91fe5935u, 0x8fd1d7036eed8c3fu, 0x68b1a9816c829d69u,
    0x7baf7b23ede773d0u, 0x7083dfd19522a693u, 0xfeea7d28dbaa0f32u,
    0x382c25c8f775e0d9u, 0x04c812e2a2891124u, 0xacf9b5111a778ec5u,
    0x46470dd6678eca1cu, 0x5ce4b4bb53e75abcu, 0x38c64275ca509537u,
    0x058499d44afa8026u,
};

inline constexpr uint64_t kPart2Digests[] = {
    0x99d5073fa731853fu, 0xe4e036b0d77bec50u, 0x2115e3b8905bfbd9u,
    0x57e6cbac67593fcdu, 0x707a3d9fb8d3264bu, 0x511b57c4e4a61849u,
    0xea171644478b4526u, 0xa02223c29070441bu, 0x32f78b00288a56f9u,
    0x0e9c0ede9098bf81u, 0x373b7fc44c180434u, 0xe8f594893d0bc0f3u,
    0xdc03bdb9c56ad776u, 0x9e134bcd63ca20f6u, 0xe4560d9e8ac8d7c5u,
    0xc1c431ca61093b07u, 0x80d0e8879d8aec43u, 0x1751ac599f4912efu,
    0x4e1bdb2a90c0f653u, 0x572048c6fd131d12u, 0x5b9793052f4ef743u,
    0xce9a873ca9fb4258u, 0xc20cd421dcc04ea6u, 0x3d19c034fa04e3e2u,
    0xc3f726617e895e2au, 0x2bc3057fad0c5cb6u, 0x7d0b37e9f924af98u,
    0xc24a49945ccb7006u, 0x40469fb0dadeb651u, 0x4b9a8d2334e8b006u,
    0x4a17c0422e0e2893u, 0xbb8a6ac32384d339u, 0x89e046c9149dac1au,
};

inline constexpr uint64_t kPart3Digests[] = {
    0x986a7ccda54e9bbeu, 0xcb0f3719c6ed756du, 0x79e1fad7c17a945bu,
    0x6e2ec0a9dfaca8b2u, 0x2ea514023c01665fu, 0xd23d650b1eac6f08u,
    0x449c768f41a7dba5u, 0x7040096750376734u, 0x97a133f4d083a3c0u,
    0x71eaa32293b9d0bcu, 0xafea8487151c80bau, 0xd2fd514d1d0b7393u,
    0x8a573cc1668ea57cu, 0x2a0de32a217f72d9u, 0x7d1387b6103d8b93u,
    0xf190f47caca01ccau, 0xf38dc57732356eadu, 0x69362a82bf7f439au,
    0x54fe8f0b3a0a1beeu, 0x4705866c6fd673c6u, 0xd51e5000d349a09cu,
    0x1e13c54ae271ec89u, 0xde3b3d72dcdbadf1u, 0xc6ba6a7f8e13fbb2u,
    0xd98d121342be6c02u, 0x653d633e10cd82bcu, 0x66f92dfb557d371du,
    0x097351e46db6b0b6u, 0x6d3ef170efc5e7a4u, 0x11fd8cfac4bcb315u,
    0x51b340f91bdcd462u, 0x11467e68830fc87fu, 0x5f1a28082251ff34u,
    0xf4bcc957d5c52e3eu, 0x14bbfc6c96784a0eu, 0xfe27ebc8def375e5u,
    0x267a9ba50be6489au, 0x6d111bc144fcc7bcu, 0x221387cc13f524d1u,
    0x61996a55c7030155u, 0x9a784b87b70aabf6u, 0x76bfa915351673f9u,
    0x1998082507da5d2fu, 0xf627a90390dc82a2u, 0xcc96f31dee670cc4u,
    0x9533e53c9ea453d0u, 0x1c8df56ff7f86d53u, 0x14f3e4ad5bdb8d81u,
    0xd19e0decb474b741u, 0x16d2499c0c9e5b1cu, 0x9cf000c6b3a1e41fu,
    0x3c373a486908502eu, 0xfd64fe7784929d37u, 0x8bd9c44d29916b7du,
    0xc4f7a5f2711af39cu, 0xfe10a836e98b484bu, 0xa188952454ccd5c0u,
    0x551b7790127c073au, 0x4ea2575f4895d9d4u, 0xc6503df5bf59d4fdu,
};

inline constexpr uint64_t kPart4Digests[] = {
    0x4a749866552840a4u, 0x91000d01f52993a8u, 0x5af67dcbb3596652u,
    0x5c0f5160485830aeu, 0x61c602a1add50119u, 0x504245b59e5e2216u,
    0xf61d97d3101559f8u, 0x65b14279460eac20u, 0xd39b3cab40179acfu,
    0x3d2d06ef58c99b9au, 0x934607e15930fa8eu, 0xc73d7f61d3ee6c35u,
    0xb3d1aa70e08dd122u, 0x75d33b42fc3f412au, 0xe8feeafa9ff692fau,
    0xdb975e0a1b8808d6u, 0x3ba5c77575c75e0eu, 0xb836342b9fcd6b11u,
    0x45f1a1a2827d0a91u, 0xed6299601e6e48c9u, 0xbc7728e16bfe8043u,
    0xbf63c51cdb256d83u, 0xad3851489c3c943cu, 0xc0b69e3fba40c83du,
};

// The whole show's WAV from the capture: its size and digest.
inline constexpr uint64_t kShowWavBytes = 30280940u;
inline constexpr uint64_t kShowWavDigest = 0x0666d417140fc7d4u;
