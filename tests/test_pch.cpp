// The one source of the target that builds the test programs' precompiled header; it holds no code.
