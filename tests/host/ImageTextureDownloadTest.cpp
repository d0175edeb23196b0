/*
 * Follows an ImageTexture from a file name or URL to a download request and back to a loaded
 * image. Prepare resolves the name against the base URL and queues a request in the world's layer.
 * The tests then play the host's part by calling OnLocalFile and OnFinished on the texture
 * directly. URLs that may not be fetched have to fail in Prepare, before anything is queued.
 */
#include "media/ImageTexture.h"

#include "core/FilePath.h"
#include "host/DownloadRequest.h"
#include "tests/host/PageScriptingLayerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kestrane::test {
namespace {

// A 2 x 1 24-bit BMP file.
std::string writeBmp() {
  const unsigned char bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  //
                               40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                               8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 255, 255, 0, 0, 0, 0};
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array. The
  // file outlives the function, and the caller removes it.
  char name[] = "/tmp/kestrane-download-XXXXXX";
  const int fd = mkstemp(name);
  std::FILE* file = fdopen(fd, "wb");
  std::fwrite(bmp, 1, sizeof bmp, file);
  std::fclose(file);
  return name;
}

class ImageTextureDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    texture = static_cast<ImageTexture*>(world.universe.CreateResource(127));
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(world.universe.AddResourceAt(texture, world.universe.registry()->currentIndex()));
    texture->setBaseUrl("http://example.com/worlds/room.kvs");
  }

  PageWorld world;
  ImageTexture* texture = nullptr;
};

TEST_F(ImageTextureDownloadTest, AFileNameIsFetchedBesideItsStream) {
  texture->SetSourceAndReload("wood.bmp");
  // kOk here means that the request was queued. The image is not there yet, so the load state is
  // still 0.
  EXPECT_EQ(texture->Prepare(), kOk);
  ASSERT_EQ(world.layer->queuedRequestCount(), 1);
  const DownloadRequest* request = world.layer->queuedRequestAt(0);
  EXPECT_STREQ(request->url(), "http://example.com/worlds/wood.bmp");
  EXPECT_TRUE(request->wantsLocalFile());
  EXPECT_TRUE(texture->IsDownloading());
  EXPECT_EQ(texture->GetLoadState(), 0);

  // While the download runs another prepare is busy and stays dirty.
  texture->setDirty(true);
  EXPECT_EQ(texture->Prepare(), kBusy);
  EXPECT_TRUE(texture->isDirty());

  const std::string path = writeBmp();
  FilePath local;
  ASSERT_TRUE(local.AssignText(path.c_str(), false));
  // This world's render manager keeps no image cache: the file is taken
  // under the resolved URL's name, and the download ends.
  texture->OnLocalFile(local);
  // The end comes after the file, as the texture has to take the image while its download is still
  // open. The 3 passed here is what downloadState gives back.
  texture->OnFinished(3);
  EXPECT_STREQ(texture->resolvedUrl(), "http://example.com/worlds/wood.bmp");
  EXPECT_EQ(texture->downloadState(), 3);
  EXPECT_FALSE(texture->isDirty());
  std::remove(path.c_str());
}

TEST_F(ImageTextureDownloadTest, SettingTheUrlItHasDoesNothing) {
  ASSERT_EQ(texture->SetBool(kPropertyImageFromUrl, 0, true), kOk);
  ASSERT_EQ(texture->SetString(kPropertyImageUrl, 0, "pics/tile.png"), kOk);
  // source() gives only the file name, without the pics/ folder.
  EXPECT_STREQ(texture->source(), "tile.png");
  (void)texture->Prepare();
  ASSERT_EQ(world.layer->queuedRequestCount(), 1);
  // The counter is read after Prepare, so any later change to it could only come from setting the
  // same URL again.
  const std::int32_t counter = texture->changeCounter();
  ASSERT_EQ(texture->SetString(kPropertyImageUrl, 0, "pics/tile.png"), kOk);
  EXPECT_EQ(texture->changeCounter(), counter);
  EXPECT_EQ(texture->downloadState(), ImageTexture::kDownloading);
  EXPECT_EQ(world.layer->queuedRequestCount(), 1);
}

TEST_F(ImageTextureDownloadTest, ScriptAndDataUrlsAreNeverRequested) {
  ASSERT_EQ(texture->SetBool(kPropertyImageFromUrl, 0, true), kOk);
  for (const char* url : {"javascript:alert(1)", "data:image/png;base64,AAAA", "file:///etc/hosts"}) {
    ASSERT_EQ(texture->SetString(kPropertyImageUrl, 0, url), kOk);
    texture->setDirty(true);
    // SetString accepts each of these URLs, and it is Prepare that refuses them.
    EXPECT_EQ(texture->Prepare(), kFailed) << url;
  }
  EXPECT_EQ(world.layer->queuedRequestCount(), 0);
  EXPECT_TRUE(world.host.opened.empty());
  EXPECT_TRUE(world.host.scripts.empty());
}

}  // namespace
}  // namespace kestrane::test
