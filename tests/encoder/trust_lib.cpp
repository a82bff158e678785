// The libraries of the trust tests, built three times: TrustMain needs
// TrustDep beside it through its $ORIGIN run path, and TrustDep needs
// TrustLeaf the same way. kd_trust_answer() is 42 only when all three load.

#define KD_TRUST extern "C" __attribute__((visibility("default")))

#if defined(KD_TRUST_LEAF)
KD_TRUST int kd_trust_leaf() { return 40; }
#elif defined(KD_TRUST_DEP)
KD_TRUST int kd_trust_leaf();
KD_TRUST int kd_trust_dep() { return kd_trust_leaf() + 1; }
#else
KD_TRUST int kd_trust_dep();
KD_TRUST int kd_trust_answer() { return kd_trust_dep() + 1; }
#endif
