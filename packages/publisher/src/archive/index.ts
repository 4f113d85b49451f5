// Course archives: the format, project snapshots and the names around them.
export * from './format';
export * from './info';
export * from './paths';
export * from './snapshot';
export * from './archive';
export * from './capture-source';
export * from './names';
export * from './unpack';
