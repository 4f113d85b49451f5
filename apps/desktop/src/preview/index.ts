export * from './acceptor';
export * from './asset-reader';
export * from './session';
export * from './policy';
export * from './mount';
