// The Captivate Classic (.cpt) reader's home. It exports nothing until that reader lands here;
// the package exists so the importers can depend on it by name.
export {};
