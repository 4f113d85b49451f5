export * from './devices';
export * from './model';
export * from './play-here';
export { default as Preview } from './Preview.vue';
export { default as PlayHere } from './PlayHere.vue';
export * from './shell-inputs';
export * from './play-here-host';
