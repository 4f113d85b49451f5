// Saving the open course as a course archive and restoring archives into new projects.
export * from './host';
export * from './save';
export * from './restore';
export * from './editor';
