/// <reference types="vite/client" />

declare module 'virtual:pelmar-build-info' {
  const info: import('./dialogs/help/build-info').BuildInfo;
  export default info;
}
declare module 'virtual:pelmar-notices' {
  const text: string;
  export default text;
}
