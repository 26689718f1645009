/** The downloads screen; its content comes with the library screens. */
export default function DownloadsScreen() {
  return <section className="screen downloads-screen" />;
}
