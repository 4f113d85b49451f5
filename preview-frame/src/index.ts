export * from './protocol';
export * from './child-assets';
export * from './child';
export * from './summaries';
export * from './policy-probe';
